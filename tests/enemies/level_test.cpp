// The built-in level's waves: what a player meets after starting a single-player game.
#include "enemies/wave_mng.h"
#include "flow/g_mang.h"
#include "tests/enemies/yard.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

using namespace plat;

// The log is read straight after loading, before a single frame is stepped, so a bake put off
// until a zombie first needs the mesh would fail here.
TEST(BuiltInLevel, ItsWalkableMeshIsBakedWhenTheSceneLoadsNotInTheFirstZombiesFrame) {
    World w{{7, "player"}};
    World::Scope scope(w);
    ASSERT_TRUE(fixture::load_built_in_level(w));
    EXPECT_TRUE(w.log().contains("walkable mesh:"));
}

TEST(BuiltInLevel, WaveOneComesForTheCharacterAndItsZombiesHuntIt) {
    World w{{7, "player"}};
    World::Scope scope(w);
    ASSERT_TRUE(fixture::load_built_in_level(w));
    fixture::frames(w, 1);
    // 26 s has room for three gaps of 8 s, which is 24 s, but not for a fourth.
    fixture::start_single_player(w, 60 * 26); // one zombie every 8 s
    wave_mng* waves = wave_mng::ins.get();
    ASSERT_NE(waves, nullptr);
    EXPECT_EQ(waves->wave, 1);
    EXPECT_EQ(waves->spawned, 3);
    EXPECT_FALSE(waves->upgrade_button->active_self());
    // Stops here without a player: a zombie with no target would equal a null player and be
    // counted as hunting below.
    ASSERT_TRUE(g_mang::instance()->player);
    int hunting = 0;
    for (SceneObject* r : w.roots())
        if (intelligence_navmesh* b = r->get<intelligence_navmesh>())
            hunting += b->TARGET.get() == g_mang::instance()->player.get();
    EXPECT_GE(hunting, 1);
    EXPECT_TRUE(w.log().contains("starts a chase after player(Clone)"));
}
