// What the bot sees and does in the built-in level: a zombie on its feet in front of the camera,
// and no longer once it lies dead, though its hidden head hit box may stay where its head was; a
// gun about to run dry sends it to the shop.
#include "apps/bot/bot.h"
#include "apps/bot/view.h"
#include "combat/stats.h"
#include "enemies/navmesh_targetonly.h"
#include "flow/layers.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/render/visual.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

namespace {
// The built-in level with a lone player: what the bot sees at first, and a spot on the ground 9
// ahead of where it looks.
bool lone_player(plat::World& w, bot::View& before, plat::Vec3& ahead_9) {
    if (!fixture::load_built_in_level(w, {.waves = false})) return false;
    fixture::frames(w, 2);
    if (!fixture::start_single_player(w, 60)) return false;
    before = bot::look(w);
    plat::Vec3 ahead = before.look;
    ahead.y = 0;
    ahead_9 = plat::Vec3{before.self.x, 0, before.self.z} + ahead.normalized() * 9;
    return true;
}
} // namespace

TEST(BotView, AZombieIsSeenOnItsFeetAndNotOnceItLiesDead) {
    for (const char* kind : {"ai/Resident", "ai/Zombie1"}) {
        plat::World w{{7, "viewer"}};
        plat::World::Scope scope{w};
        bot::View before;
        plat::Vec3 at;
        ASSERT_TRUE(lone_player(w, before, at));
        ASSERT_TRUE(before.has_camera);
        ASSERT_TRUE(before.zombies.empty()) << kind;

        plat::SceneObject* tpl = w.load_template(kind);
        ASSERT_NE(tpl, nullptr) << kind;
        plat::SceneObject* z = w.instantiate(*tpl, at, plat::Quat::identity());
        fixture::frames(w, 2);
        ASSERT_EQ(bot::look(w).zombies.size(), 1u) << kind;

        if (auto* brain = z->get<navmesh_targetonly>()) brain->Health = 0;
        if (auto* health = z->get<stats>()) health->health = 0;
        fixture::frames(w, 120); // it falls and lies
        ASSERT_FALSE(z->is_destroyed()) << kind;
        EXPECT_TRUE(bot::look(w).zombies.empty()) << kind << " is dead but seen standing";
    }
}

TEST(BotView, ABodyIsJudgedByTheHeadItDrawsNotByAHiddenHitBox) {
    plat::World w{{7, "viewer"}};
    plat::World::Scope scope{w};
    bot::View before;
    plat::Vec3 at;
    ASSERT_TRUE(lone_player(w, before, at));
    for (const float drawn_head : {1.6f, 0.3f}) {
        plat::SceneObject* body = nullptr;
        {
            plat::World::Building b(w);
            body = &w.create("body");
            body->tag = "enemy";
            body->set_position(at);
            plat::SceneObject& hitbox = w.create("Head", body);
            hitbox.tag = "head";
            hitbox.add<plat::Visual>().shape = "none";
            hitbox.set_position(at + plat::Vec3{0, 1.65f, 0});
            plat::SceneObject& figure = w.create("figure", body);
            plat::SceneObject& head = w.create("head", &figure);
            head.add<plat::Visual>().shape = "sphere";
            head.set_position(at + plat::Vec3{0, drawn_head, 0});
        }
        EXPECT_EQ(bot::look(w).zombies.size(), drawn_head > 1 ? 1u : 0u) << drawn_head;
        w.destroy(body);
        fixture::frames(w, 1);
    }
}

// A gun down to its last round with nothing to reload: the bot goes to the shop before it clicks.
TEST(BotHabits, ItBuysRoundsWhenTheLastFewAreInTheGunAndNoneInStock) {
    plat::World w{{7, "shopper"}};
    plat::World::Scope scope{w};
    ASSERT_TRUE(fixture::load_built_in_level(w, {.waves = false}));
    fixture::frames(w, 2);
    plat::SceneObject* me = fixture::start_single_player(w, 60);
    ASSERT_NE(me, nullptr);
    p_items& inv = *me->get<p_items>();
    inv.addthisitem("Pistol");
    me->get<p_equipment>()->equip_this(inv.inven_weapon.back());
    fixture::frames(w, 60);
    ASSERT_NE(inv.hand(), nullptr);
    inv.hand()->ammo = 1;
    // Nothing lies in view to take instead.
    for (plat::SceneObject* root : w.roots())
        if (root->layer() == layers::world_items) w.destroy(root);
    bot::Bot player(w, 7);
    fixture::frames(w, 120);
    EXPECT_TRUE(w.log().contains("bot: taps \"Shop\""));
}
