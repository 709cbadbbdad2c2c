// The bot plays a short seeded single-player session on the built-in level, and what a player
// would see afterwards is checked: a pistol picked up and fired, zombies shot dead, coins paid
// for the spawn-point ones, the first wave's rest reached, rounds bought in the shop.
#include "apps/bot/session.h"
#include "enemies/wave_mng.h"
#include "platform/core/world.h"
#include "platform/data/data.h"
#include "platform/prefs/prefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct Played {
    bot::Summary summary;
    bool rested = false;
    std::vector<std::string> log;
};

Played play(uint64_t seed, long frames) {
    const std::filesystem::path prefs =
        std::filesystem::temp_directory_path() / ("holdout-bot-" + std::to_string(seed) + ".json");
    std::filesystem::remove(prefs);
    plat::World world({seed, "bot"});
    Played out;
    {
        plat::World::Scope scope(world);
        world.service<plat::Prefs>().open(prefs.string());
        plat::data::install(world, HOLDOUT_DATA_DIR);
        EXPECT_TRUE(world.load_scene_now(0));
    }
    {
        bot::Bot player(world, seed);
        bot::Scorer scorer;
        const bot::SessionRules rules{frames, 3};
        for (long f = 0; !bot::session_over(rules, f, player.tally()); ++f) {
            world.step(1.0f / 60);
            scorer.watch(world, player.tally());
            plat::World::Scope scope(world);
            if (wave_mng* w = wave_mng::ins.get(); w && w->rest_active) out.rested = true;
        }
        out.summary = scorer.summary();
    }
    out.log = world.log().lines();
    std::filesystem::remove(prefs);
    return out;
}

TEST(BotSession, ArmsItselfShootsZombiesDeadIsPaidAndReachesTheFirstRest) {
    const Played p = play(7, 300 * 60);
    EXPECT_GT(p.summary.shots, 0);
    EXPECT_GT(p.summary.hits, 0);
    EXPECT_GE(p.summary.kills, 1);
    EXPECT_GE(p.summary.paid_kills, 1);
    EXPECT_GE(p.summary.coins_earned, 100);
    EXPECT_TRUE(p.rested) << "the first wave never ended";
    // Its pistol runs dry and nothing lies about: the shop sells it rounds.
    EXPECT_TRUE(std::any_of(p.log.begin(), p.log.end(),
                            [](const std::string& l) { return l.starts_with("bot: buys"); }));
}

TEST(BotSession, TheSameSeedPlaysTheSameSession) {
    const Played a = play(11, 20 * 60), b = play(11, 20 * 60);
    EXPECT_EQ(a.log, b.log);
}

} // namespace
