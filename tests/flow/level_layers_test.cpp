// The built-in level's layer matrix keeps each trigger volume to what it reacts to: every pair a
// volume's component or its partner's acts on still touches, whatever layer the data puts it on.
#include "combat/p_awareness.h"
#include "combat/p_collider_dmg.h"
#include "enemies/ai_spawnpoint.h"
#include "enemies/intelligence_observation.h"
#include "flow/layers.h"
#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "tests/support/level_fixture.h"
#include "world/item_spawn_point.h"
#include "world/money_obj.h"
#include "world/p_coll_interact.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using plat::Collider;
using plat::SceneObject;
using plat::World;

namespace {

struct LevelLayers : ::testing::Test {
    fixture::LevelPlayer player{0, {"layers", 7}};
    World& w = player.world();
    void SetUp() override { ASSERT_TRUE(player.loaded); }

    SceneObject& tpl(const std::string& path) {
        SceneObject* t = w.load_template(path);
        EXPECT_NE(t, nullptr) << path;
        return t ? *t : *w.find("game_manager");
    }
    // The layers of the colliders under `o` (inactive ones too: blows and worn models).
    static std::vector<const Collider*> colliders(const SceneObject& o) {
        std::vector<const Collider*> out;
        for (const Collider* c : o.get_all_in_children<Collider>(true)) out.push_back(c);
        return out;
    }
    template <class T> static std::vector<const SceneObject*> with(const SceneObject& o) {
        std::vector<const SceneObject*> out;
        for (const T* c : o.get_all_in_children<T>(true)) out.push_back(&c->object());
        return out;
    }
    template <class T> std::vector<const SceneObject*> in_level() const {
        std::vector<const SceneObject*> out;
        for (const SceneObject* r : w.roots())
            for (const SceneObject* o : with<T>(*r)) out.push_back(o);
        return out;
    }
    [[nodiscard]] bool touch(const SceneObject& a, const SceneObject& b) {
        return w.service<plat::Physics>().layers_touch(a.layer(), b.layer());
    }
};

} // namespace

TEST_F(LevelLayers, EveryVolumeMeetsWhatItReactsTo) {
    SceneObject& player = tpl("player");
    const auto awareness = with<p_awareness>(player);
    const auto reach = with<p_coll_interact>(player);
    const auto blows = with<p_collider_dmg>(player);
    ASSERT_EQ(awareness.size(), 1u);
    ASSERT_EQ(reach.size(), 2u);
    ASSERT_EQ(blows.size(), 4u);

    // A zombie's observation sees a player by any of the player's colliders.
    for (const char* zombie : {"ai/Zombie1", "ai/Zombie", "ai/Resident"}) {
        const auto eyes = with<intelligence_observation>(tpl(zombie));
        ASSERT_EQ(eyes.size(), 1u) << zombie;
        for (const Collider* c : colliders(player))
            EXPECT_TRUE(touch(*eyes[0], c->object())) << zombie << " does not see " << c->object().name;
    }
    // The awareness wakes and shows the spawn points.
    const auto zombie_points = in_level<ai_spawnpoint>();
    const auto item_points = in_level<item_spawn_point>();
    ASSERT_FALSE(zombie_points.empty());
    ASSERT_FALSE(item_points.empty());
    for (const auto* points : {&zombie_points, &item_points})
        for (const SceneObject* p : *points) EXPECT_TRUE(touch(*awareness[0], *p)) << p->name;
    // The item volume and the detector: pickups, coins, the resident zombies' hit boxes.
    std::vector<const SceneObject*> takes = in_level<money_obj>();
    ASSERT_FALSE(takes.empty());
    p_items* inv = player.get<p_items>();
    inv->initialise();
    for (const auto& i : inv->allitems) {
        if (i->name.rfind("none", 0) == 0) continue;
        for (const Collider* c : colliders(tpl("items/" + i->name))) takes.push_back(&c->object());
    }
    for (const Collider* c : colliders(tpl("ai/Resident")))
        if (c->object().tag == "Enemy") takes.push_back(&c->object());
    for (const SceneObject* v : reach)
        for (const SceneObject* t : takes) EXPECT_TRUE(touch(*v, *t)) << v->name << " misses " << t->name;
    // A blow sounds on whatever it meets that is not a player's.
    for (int l = 0; l < 32; ++l) {
        if (l == layers::awareness || l == layers::reach) continue;
        EXPECT_TRUE(w.service<plat::Physics>().layers_touch(blows[0]->layer(), l)) << l;
    }
}

TEST_F(LevelLayers, VolumesThatNeverReactToEachOtherDoNotMeet) {
    const auto eyes = with<intelligence_observation>(tpl("ai/Zombie1"));
    const auto awareness = with<p_awareness>(tpl("player"));
    ASSERT_EQ(eyes.size(), 1u);
    ASSERT_EQ(awareness.size(), 1u);
    const plat::Physics& p = w.service<plat::Physics>();
    // One zombie's observation and the others', the level and the walls.
    for (int l : {eyes[0]->layer(), layers::level, layers::walls, layers::world_items})
        EXPECT_FALSE(p.layers_touch(eyes[0]->layer(), l)) << l;
    for (int l : {awareness[0]->layer(), layers::level, layers::walls, layers::bodies})
        EXPECT_FALSE(p.layers_touch(awareness[0]->layer(), l)) << l;
}
