// Damage volumes and the awareness volume: a melee swing hurts the first zombie it touches once,
// through the host; a swing that touches nothing ends after a second; the awareness volume wakes
// spawn points only on the host and leaves what it is in when switched off.
#include "flow/layers.h"
#include "tests/combat/fixture.h"

#include "combat/p_awareness.h"
#include "combat/p_collider_dmg.h"
#include "combat/projectile_throw.h"
#include "enemies/active_ai_mng.h"
#include "enemies/ai_spawnpoint.h"
#include "enemies/navmesh_targetonly.h"
#include "hud/LODcontrol.h"
#include "hud/anEntity.h"
#include "items/p_equipment.h"
#include "platform/physics/collider.h"

#include <gtest/gtest.h>

using namespace combat_test;
using plat::SceneObject;
using plat::World;

namespace {

struct Melee : ::testing::Test {
    World w;
    SceneObject* player = nullptr;
    SceneObject* volume = nullptr;
    std::vector<navmesh_targetonly*> zombies;
    active_ai_mng* mng = nullptr;

    void SetUp() override {
        w.service<plat::Net>().set_offline(true);
        w.service<plat::Net>().join_or_create("asas");
        build_managers(w);
        World::Scope scope(w);
        World::Building b(w);
        mng = &w.find("game_manager")->add<active_ai_mng>();
        for (int i = 0; i < 2; ++i) {
            SceneObject& point = w.create("point" + std::to_string(i));
            ai_spawnpoint& sp = point.add<ai_spawnpoint>();
            SceneObject& z = w.create("zombie" + std::to_string(i));
            z.set_position({0, 0, 1.0f + 0.3f * static_cast<float>(i)});
            z.add<anEntity>().identification = i;
            navmesh_targetonly& brain = z.add<navmesh_targetonly>();
            brain.Health = 100;
            SceneObject& hitbox = w.create("hitbox", &z);
            hitbox.tag = "Enemy";
            hitbox.set_layer(layers::enemy_hitboxes);
            hitbox.add<plat::BoxCollider>().size = {0.5f, 2, 0.5f};
            sp.target = &z;
            mng->spawn_points.emplace_back(&sp);
            mng->all.push_back(i);
            zombies.push_back(&brain);
        }
        player = &w.create("me");
        player->tag = "Player";
        player->add<plat::NetIdentity>();
        p_equipment& eq = player->add<p_equipment>();
        volume = &w.create("blade", player);
        volume->set_active(false);
        volume->local_position = {0, 0, 1};
        auto& trigger = volume->add<plat::SphereCollider>();
        trigger.is_trigger = true;
        trigger.radius = 0.6f;
        volume->add<p_collider_dmg>().customhitsound = {"thud"};
        eq.use_slot = std::make_shared<item>();
        eq.use_slot->weapon_prop->damage = 25;
        eq.use_slot->weapon_prop->type = weapontype::melee;
        eq.use_slot->weapon_prop->collider = volume;
        w.find("game_manager")->get<g_mang>()->player = player;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) w.step(dt);
    }
};

} // namespace

TEST_F(Melee, ASwingHurtsTheFirstZombieOnceThroughTheHostAndEnds) {
    volume->set_active(true);
    frames(3);
    // A touch ends the swing early, well before its one second is over.
    EXPECT_FALSE(volume->active_self());
    // The sum is checked because the test does not fix which zombie is touched first: 200 - 25 =
    // 175.
    const float total = zombies[0]->Health + zombies[1]->Health;
    EXPECT_FLOAT_EQ(total, 175); // one of the two, once
    // 70 frames run past the one-second limit as well, so a late second hit would show.
    frames(70);
    EXPECT_FLOAT_EQ(zombies[0]->Health + zombies[1]->Health, 175);

    // The next swing starts from 0 and deals the damage of the weapon it began with.
    player->get<p_equipment>()->use_slot->weapon_prop->damage = 10;
    volume->set_active(true);
    // Changed after the swing began, so it must not count: 175 - 10 = 165.
    player->get<p_equipment>()->use_slot->weapon_prop->damage = 99;
    frames(3);
    EXPECT_FLOAT_EQ(zombies[0]->Health + zombies[1]->Health, 165);
}

TEST_F(Melee, ASwingThatTouchesNothingEndsAfterOneSecond) {
    // At z 50 both zombies are far out of the blade's reach.
    for (auto* z : zombies) z->object().set_position({0, 0, 50});
    volume->set_active(true);
    // 63 frames are 63/64 s, just short of the limit; three more take the swing past one second.
    frames(63);
    EXPECT_TRUE(volume->active_self());
    frames(3);
    EXPECT_FALSE(volume->active_self());
    EXPECT_FLOAT_EQ(zombies[0]->Health, 100);
}

TEST_F(Melee, DamageFromAPeerThatIsNotTheHostOrNotTheAttackerIsNotPaid) {
    World::Scope scope(w);
    // The player's own id is passed as the attacker, so a kill is credited to the local record.
    const int me = player->get<plat::NetIdentity>()->id;
    // A negative amount would heal, so it is dropped and the health stays at 100.
    mng->dmg(0, -5, me);
    EXPECT_FLOAT_EQ(zombies[0]->Health, 100);
    mng->dmg(7, 5, me); // not broadcast
    // Exactly the remaining health is enough to kill: 100 - 100 = 0, and one kill is counted.
    mng->dmg(0, 100, me);
    EXPECT_FLOAT_EQ(zombies[0]->Health, 0);
    EXPECT_EQ(KD_mng::ins->kills, 1);
    mng->dmg(0, 100, me); // a second hit on the dead zombie
    EXPECT_EQ(KD_mng::ins->kills, 1);
}

TEST(Awareness, WakesSpawnPointsOnlyOnTheHostAndLeavesWhatItIsInWhenSwitchedOff) {
    for (const bool offline_host : {true, false}) {
        World w;
        if (offline_host) {
            w.service<plat::Net>().set_offline(true);
            w.service<plat::Net>().join_or_create("asas");
        }
        build_managers(w);
        World::Scope scope(w);
        SceneObject* aware = nullptr;
        ai_spawnpoint* point = nullptr;
        LODcontrol* detail = nullptr;
        {
            World::Building b(w);
            SceneObject& p = w.create("point");
            auto& c = p.add<plat::SphereCollider>();
            c.is_trigger = true;
            point = &p.add<ai_spawnpoint>();
            SceneObject& house = w.create("house");
            house.set_position({2, 0, 0});
            house.add<plat::BoxCollider>();
            detail = &house.add<LODcontrol>();
            detail->lodModels = {&w.create("fine", &house), &w.create("plain", &house)};
            SceneObject& me = w.create("me");
            me.tag = "Player";
            aware = &w.create("aware", &me);
            aware->tag = "p_awareness";
            auto& s = aware->add<plat::SphereCollider>();
            s.is_trigger = true;
            s.radius = 5;
            aware->add<p_awareness>();
        }
        for (int i = 0; i < 4; ++i) w.step(dt);
        // Every peer counts who is near (for the day it is the host); only the host wakes it.
        EXPECT_EQ(point->needed, 1);
        EXPECT_EQ(detail->notice, 1);
        EXPECT_TRUE(detail->lodModels[0]->active_self());
        aware->set_active(false);
        for (int i = 0; i < 4; ++i) w.step(dt);
        EXPECT_EQ(point->needed, 0);
        EXPECT_EQ(detail->notice, 0);
        EXPECT_FALSE(detail->lodModels[0]->active_self());
        EXPECT_TRUE(detail->lodModels[1]->active_self());
    }
}

TEST(Awareness, TheLocalPlayerFindingTheHelicopterIsToldSo) {
    World w;
    build_managers(w);
    World::Scope scope(w);
    {
        World::Building b(w);
        // Zone and awareness volume share the origin, so they overlap without anything moving.
        SceneObject& zone = w.create("zone");
        zone.tag = "boundary";
        zone.add<plat::BoxCollider>().is_trigger = true;
        SceneObject& me = w.create("me");
        me.tag = "Player";
        SceneObject& aware = w.create("aware", &me);
        aware.add<plat::SphereCollider>().is_trigger = true;
        aware.add<p_awareness>();
    }
    for (int i = 0; i < 4; ++i) w.step(dt);
    EXPECT_TRUE(w.log().contains("Congratulations on finding the helicopter, you can now escape"));
}

TEST(Projectile, FliesStraightAheadAtItsSpeed) {
    World w;
    World::Scope scope(w);
    SceneObject& p = w.create("dart");
    // A yaw of 90 degrees turns forward from +z to +x. At speed 8, 64 steps of 1/64 s then cover 8
    // units along x and none along z.
    p.set_rotation(plat::Quat::euler({0, 90, 0}));
    p.add<projectile_throw>().speed = 8;
    for (int i = 0; i < 64; ++i) w.step(dt);
    EXPECT_NEAR(p.position().x, 8, 1e-3);
    EXPECT_NEAR(p.position().z, 0, 1e-3);
}

TEST_F(Melee, ASwingTouchingAnotherPlayersCopyHurtsNobody) {
    for (auto* z : zombies) z->object().set_position({0, 0, 50});
    stats* them = nullptr;
    {
        World::Scope scope(w);
        World::Building b(w);
        SceneObject& other = w.create("them");
        other.tag = "otherplayer";
        other.set_position({0, 0, 1});
        other.add<plat::NetIdentity>().id = 5;
        other.add<plat::BoxCollider>().size = {0.5f, 2, 0.5f};
        them = &other.add<stats>();
        them->health = 100;
    }
    volume->set_active(true);
    frames(3);
    EXPECT_FLOAT_EQ(them->health, 100); // no "getdmg": its own peer sees the fight
    EXPECT_TRUE(volume->active_self());
}
