// The kill/death record: stored totals, the ratio, the kill goal and the coins of dying.
#include "tests/combat/fixture.h"

#include "platform/prefs/prefs.h"

#include <gtest/gtest.h>

using namespace combat_test;
using plat::World;

TEST(KillDeathRecord, TheRatioIsTheWholeQuotientOfTheStoredTotals) {
    // The division is between whole numbers, so 7/2 gives 3 and 1/2 gives 0. With no deaths the
    // ratio is the kill count itself, which avoids dividing by zero.
    struct Case {
        int kills, deaths;
        float kd;
    } cases[] = {{0, 0, 0}, {7, 0, 7}, {7, 2, 3}, {1, 2, 0}};
    for (const Case& c : cases) {
        World w;
        // The totals must be stored before the managers are built, because the record reads them
        // while it is being set up.
        w.service<plat::Prefs>().set_int("p_kills", c.kills);
        w.service<plat::Prefs>().set_int("p_deaths", c.deaths);
        build_managers(w);
        World::Scope scope(w);
        EXPECT_FLOAT_EQ(KD_mng::ins->KD, c.kd) << c.kills << "/" << c.deaths;
    }
}

TEST(KillDeathRecord, StoredTotalsThatAreNotCountsStartFromZero) {
    World w;
    w.service<plat::Prefs>().set_int("p_kills", -3);
    w.service<plat::Prefs>().set_int("p_deaths", -1);
    build_managers(w);
    World::Scope scope(w);
    EXPECT_EQ(KD_mng::ins->total_kills, 0);
    EXPECT_EQ(KD_mng::ins->total_deaths, 0);
    EXPECT_TRUE(w.log().contains("are not counts"));
}

TEST(KillDeathRecord, EveryFifthKillOffersTheEscapeAndRaisesTheGoal) {
    Solo s;
    World::Scope scope(*s.p.w);
    KD_mng& kd = s.p.kd();
    // A new object is active, so the first kills short of the goal have to switch the button off.
    plat::SceneObject& button = s.p.w->create("escape");
    kd.escapebutton = &button;
    for (int i = 0; i < 4; ++i) kd.got_a_kill();
    EXPECT_FALSE(button.active_self());
    // Four kills towards a goal of five: 4 / 5 = 0.8.
    EXPECT_FLOAT_EQ(kd.progressive_kills(), 0.8f);
    kd.got_a_kill();
    EXPECT_TRUE(button.active_self());
    EXPECT_EQ(kd.killgoal, 10);
    EXPECT_EQ(kd.progress_kill, 0);
    // One kill into the new goal withdraws the offer again.
    kd.got_a_kill();
    EXPECT_FALSE(button.active_self());
    // The stored total counts all six kills; restarting the progress does not touch it.
    EXPECT_EQ(s.p.w->service<plat::Prefs>().get_int("p_kills"), 6);
}

TEST(KillDeathRecord, DeathsOfAMatchPayMoreEachTimeAndTheEndOfAMatchKeepsTheTotals) {
    Solo s;
    World::Scope scope(*s.p.w);
    KD_mng& kd = s.p.kd();
    for (int i = 0; i < 3; ++i) kd.died();
    // The first death pays 100 and later ones more: 100 + 200 + 300 = 600.
    EXPECT_EQ(s.p.gm().coins, 600);
    kd.got_a_kill();
    // Clears the counts of the match only; the stored totals checked below survive.
    kd.reset_kills();
    EXPECT_EQ(kd.kills, 0);
    EXPECT_EQ(kd.deaths, 0);
    EXPECT_EQ(s.p.w->service<plat::Prefs>().get_int("p_deaths"), 3);
    EXPECT_EQ(s.p.w->service<plat::Prefs>().get_int("p_kills"), 1);
}

TEST(Scoreboard, AScoreJoinsTheListWhileEnabledAndRefreshCopiesTheMatchCounts) {
    Solo s;
    World::Scope scope(*s.p.w);
    g_players_mng& pm = *g_players_mng::ins;
    p_score& score = *s.p.me->get<p_score>();
    ASSERT_EQ(pm.active_players.size(), 1u);
    score.set_enabled(false);
    EXPECT_TRUE(pm.active_players.empty());
    score.set_enabled(true);
    // Enabling a score that is already enabled must not list it twice.
    score.set_enabled(true);
    EXPECT_EQ(pm.active_players.size(), 1u);
    s.p.kd().got_a_kill();
    s.p.kd().died();
    // The match counts live in the kill/death record; the score shows them only once refresh has
    // copied them.
    score.refresh();
    EXPECT_EQ(score.kill, 1);
    EXPECT_EQ(score.death, 1);
}
