// The built-in level's waves: what a player meets after starting a single-player game.
#include "enemies/wave_mng.h"
#include "flow/g_mang.h"
#include "platform/data/data.h"
#include "tests/enemies/yard.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(BuiltInLevel, WaveOneComesForTheCharacterAndItsZombiesHuntIt) {
    World w{{7, "player"}};
    World::Scope scope(w);
    data::install(w, HOLDOUT_DATA_DIR);
    ASSERT_TRUE(w.load_scene_now(0));
    w.step(1.0f / 60);
    w.find("game_manager")->send("beginsingleplayer");
    for (int i = 0; i < 60 * 26; ++i) w.step(1.0f / 60); // one zombie every 8 s
    wave_mng* waves = wave_mng::ins.get();
    ASSERT_NE(waves, nullptr);
    EXPECT_EQ(waves->wave, 1);
    EXPECT_EQ(waves->spawned, 3);
    EXPECT_FALSE(waves->upgrade_button->active_self());
    ASSERT_TRUE(g_mang::instance()->player);
    int hunting = 0;
    for (SceneObject* r : w.roots())
        if (intelligence_navmesh* b = r->get<intelligence_navmesh>())
            hunting += b->TARGET.get() == g_mang::instance()->player.get();
    EXPECT_GE(hunting, 1);
    EXPECT_TRUE(w.log().contains("starts a chase after player(Clone)"));
}
