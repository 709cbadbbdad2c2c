// The built-in level's spawn points: a player walking up to one wakes its zombie, which hunts them.
#include "enemies/active_ai_mng.h"
#include "enemies/ai_spawnpoint.h"
#include "enemies/navmesh_targetonly.h"
#include "hud/anEntity.h"
#include "platform/core/world.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

using namespace plat;

// Walks the player up to one point and follows the zombie it wakes. The point is checked to have
// id 1 first, because the zombie must later carry that same number as its identification.
TEST(BuiltInLevelPoints, APlayerNearTheEastPointWakesAZombieThatHuntsThem) {
    World w{{7, "player"}};
    World::Scope scope(w);
    ASSERT_TRUE(fixture::load_built_in_level(w));
    fixture::frames(w, 1);
    SceneObject* me = fixture::start_single_player(w, 30);
    active_ai_mng* mng = active_ai_mng::ins.get();
    ASSERT_NE(mng, nullptr);
    ASSERT_EQ(mng->spawn_points.size(), 4u);
    // No point may hold a zombie yet; otherwise the one found after the move would prove nothing.
    for (const auto& p : mng->spawn_points) EXPECT_EQ(p->target.get(), nullptr) << p->object().name;
    ASSERT_NE(me, nullptr);
    ai_spawnpoint& east = *w.find("ZombiePoints/East")->get<ai_spawnpoint>();
    EXPECT_EQ(east.id, 1);
    me->set_position({20, 0, 0});
    for (int i = 0; i < 10; ++i) w.step(1.0f / 60);
    SceneObject* z = east.target.get();
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->get<anEntity>()->identification, 1);
    EXPECT_FALSE(east.fake->active_self());
    for (int i = 0; i < 60 * 3; ++i) w.step(1.0f / 60);
    EXPECT_EQ(z->get<navmesh_targetonly>()->TARGET.get(), me);
    EXPECT_LT(z->position().x, 36); // on its way
}
