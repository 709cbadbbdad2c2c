// Matches: the host's machine from waiting to the pause after a match, what every peer does on
// the host's word, the respawn wait and the scoreboard.
#include "combat/stats.h"
#include "flow/KD_mng.h"
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "flow/p_nets_sync.h"
#include "flow/p_score.h"
#include "flow/ui_leaderboard.h"
#include "flow/ui_state.h"
#include "platform/core/world.h"
#include "platform/net/hub.h"
#include "platform/net/net.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

#include <set>

using plat::SceneObject;
using plat::World;

namespace {
// A step lasts one sixtieth of a second, so frame counts here read as seconds times 60: 9 * 60
// frames are nine seconds of game time.
constexpr float kFrame = 1.0f / 60;

// Opens the world's scope before reading the singleton, because several worlds can live side by
// side in a test and ins has to resolve to the match of the one asked for. The reference is used
// after the scope has closed.
g_currentgame& match(World& w) {
    World::Scope s(w);
    return *g_currentgame::ins.get();
}
g_mang& manager(World& w) {
    World::Scope s(w);
    return *g_mang::instance();
}
g_players_mng& players(World& w) {
    World::Scope s(w);
    return *g_players_mng::ins.get();
}
uistate screen(World& w) {
    return manager(w).ui->state;
}
// Near a spawn point of a group; two characters made at one point push each other a little apart.
bool at_one_of(World& w, const SceneObject* p, const char* group) {
    // The rfind at position 0 is a prefix test, so "Match" accepts each point whose name begins
    // with that word. One point nearer than 1.5 is enough.
    for (SceneObject* point : w.find("Spawns")->children())
        if (point->name.rfind(group, 0) == 0 && plat::distance(point->position(), p->position()) < 1.5f)
            return true;
    return false;
}
// The damage is dealt inside the character's own world, so whatever it sets off finds that world's
// singletons. Callers step a few frames before they look at the match, which takes up the death
// during its updates.
void kill(World& w, SceneObject* character) {
    World::Scope s(w);
    character->get<stats>()->getdmg(1000);
}

struct SinglePlayer : ::testing::Test {
    World w{{7, "solo"}};
    // The built-in level without its zombies, so that nothing but the test decides who dies.
    void SetUp() override {
        ASSERT_TRUE(fixture::load_built_in_level(w, {.waves = false}));
        // These frames bring the menu up before the message arrives; the three after it let the
        // room, the character and the match come about.
        frames(2);
        w.find("game_manager")->send("beginsingleplayer");
        frames(3);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) w.step(kFrame);
    }
};

struct TwoPeers : ::testing::Test {
    // The hub is declared before the worlds that connect to it, so it is destroyed after them.
    // Keep this order when adding members.
    plat::NetHub hub{5};
    World a{{1, "a"}}, b{{2, "b"}};
    void SetUp() override {
        for (World* w : {&a, &b})
            ASSERT_TRUE(fixture::load_built_in_level(*w, {.waves = false, .hub = &hub, .connect = true}));
        // Each wait lets the step before it arrive: both peers connect, then the room is created,
        // and only then can the guest join it by name.
        frames(5);
        a.find("game_manager")->send("createroom");
        frames(5);
        b.find("game_manager")->send("join_game", {std::string("Game 1")});
        frames(10);
    }
    void frames(int n) {
        // The two worlds advance by the same frame in turn, a before b, so their clocks never
        // drift apart by more than one step.
        for (int i = 0; i < n; ++i) {
            a.step(kFrame);
            b.step(kFrame);
        }
    }
    // Adding 0.5 before the cast rounds to the nearest frame: 1.5 seconds give 90.5 and so 90
    // frames. Without it a product slightly under a whole number would lose a frame.
    void seconds(float s) { frames(static_cast<int>(s * 60 + 0.5f)); }
};
} // namespace

TEST_F(SinglePlayer, TheMatchRunsWhileThePlayerLivesAndStartsAgainAfterTheirDeath) {
    g_currentgame& game = match(w);
    ASSERT_EQ(game.current_state, game_state::ongoing);
    // The lone player is alive, as is_alive confirms below, and still the text reads 0.
    EXPECT_EQ(game.stat_string, "0 Players alive");
    SceneObject* first = manager(w).player.get();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(at_one_of(w, first, "Match"));
    EXPECT_TRUE(players(w).is_alive(first));
    EXPECT_EQ(screen(w), uistate::ingame);
    EXPECT_EQ(manager(w).coins, 4000);
    frames(120); // a lone survivor is no winner: the match goes on
    EXPECT_EQ(game.current_state, game_state::ongoing);

    kill(w, first);
    frames(2);
    EXPECT_EQ(game.current_state, game_state::ended);
    EXPECT_EQ(screen(w), uistate::loose_exit);
    EXPECT_EQ(game.stat_string, "Game Starting in 10");
    {
        World::Scope s(w);
        EXPECT_EQ(KD_mng::ins->deaths, 0); // the match's record starts again
    }
    // Taken before the pause runs out, so that the comparison below counts just the spawn that the
    // restart causes.
    const int home_spawns = w.log().count("at home point");
    // With the two frames after the death this makes 542, a little over nine seconds of the ten,
    // so the match must still be ended. The next 62 bring it to 604, past the tenth second.
    frames(9 * 60);
    EXPECT_EQ(game.current_state, game_state::ended);
    frames(62);
    EXPECT_EQ(w.log().count("at home point"), home_spawns + 1);
    SceneObject* next = manager(w).player.get();
    ASSERT_NE(next, nullptr);
    // Only the address of the first character is compared. Its object has been removed by now, so
    // nothing may be read through this pointer.
    EXPECT_NE(next, first);
    EXPECT_EQ(next->tag, "Player");
    EXPECT_EQ(screen(w), uistate::ingame);
    EXPECT_EQ(game.current_state, game_state::ongoing); // and the next match is under way
    EXPECT_TRUE(players(w).is_alive(next));
    EXPECT_EQ(w.find_with_tag("Player").size(), 1u); // the body of the first went with the new spawn
}

TEST_F(SinglePlayer, SetPositionPutsTheOwnCharacterAtAMatchPointAndCountsItAliveOnce) {
    SceneObject* me = manager(w).player.get();
    {
        World::Scope s(w);
        // The character already stands at a match point once the match has begun. Moving it first
        // makes the later check depend on the message.
        me->set_position({1, 0, 1});
        me->send("setposition");
        // Sent a second time on purpose: a list that took duplicates would hold two entries for
        // the same character.
        me->send("setposition");
    }
    EXPECT_TRUE(at_one_of(w, me, "Match"));
    EXPECT_EQ(players(w).ALIVE_players.size(), 1u);
}

TEST_F(SinglePlayer, WithTheGameOverScreenSetTheEndShowsIt) {
    // Has to be set before the death, since the end of the match picks the screen. The same death
    // without the flag leads to loose_exit in the test above.
    match(w).show_gameover = true;
    kill(w, manager(w).player.get());
    frames(2);
    EXPECT_EQ(screen(w), uistate::GameOver);
}

TEST_F(TwoPeers, CountdownMatchWinnerAndTheNextMatchAtHomePoints) {
    g_currentgame& host = match(a);
    g_currentgame& guest = match(b);
    ASSERT_TRUE(b.service<plat::Net>().in_room());
    for (World* w : {&a, &b}) {
        ASSERT_NE(manager(*w).player.get(), nullptr) << w->name();
        EXPECT_TRUE(at_one_of(*w, manager(*w).player.get(), "Home")) << w->name();
        EXPECT_EQ(players(*w).active_players.size(), 2u) << w->name();
    }
    // The level's countdown is 10 seconds, counted in whole seconds and streamed to the guest.
    EXPECT_EQ(host.current_state, game_state::starting);
    // Both get the same amount while the countdown runs, so a difference afterwards comes from
    // being the host or not.
    manager(a).coins = 500;
    manager(b).coins = 500;
    std::set<std::string> seen;
    for (int i = 0; i < 9 * 60; ++i) {
        frames(1);
        // The set keeps each distinct text once, so the check after the loop asks whether a number
        // was shown at some time, not in which frame.
        seen.insert(host.stat_string);
    }
    EXPECT_TRUE(seen.count("Game Starting in 10") && seen.count("Game Starting in 2"));
    EXPECT_EQ(guest.current_state, game_state::starting);
    // Only the beginning is compared, because the guest's number comes over the network and may
    // trail the host's.
    EXPECT_EQ(guest.stat_string.rfind("Game Starting in ", 0), 0u);
    EXPECT_EQ(manager(a).coins, 0);   // the host's coins go during the countdown
    EXPECT_EQ(manager(b).coins, 500); // the others keep theirs
    // Nine seconds and this one and a half make ten and a half, which takes both peers past the
    // ten-second countdown and leaves time for the new characters to appear.
    seconds(1.5f);

    ASSERT_EQ(host.current_state, game_state::ongoing);
    EXPECT_EQ(guest.current_state, game_state::ongoing);
    EXPECT_EQ(guest.stat_string, "1 more Players live");
    for (World* w : {&a, &b}) {
        SceneObject* me = manager(*w).player.get();
        ASSERT_NE(me, nullptr) << w->name();
        EXPECT_TRUE(at_one_of(*w, me, "Match")) << w->name();
        EXPECT_TRUE(players(*w).is_alive(me)) << w->name();
        EXPECT_EQ(screen(*w), uistate::ingame) << w->name();
        // Exactly one, so the character the other peer had at its home point is gone and has not
        // stayed beside the new one.
        EXPECT_EQ(w->find_with_tag("otherplayer").size(), 1u) << w->name();
        EXPECT_NEAR(match(*w).respawn_max_timer, 2.8f, 1e-4f)
            << w->name(); // 2 at the countdown, then a respawn
    }

    // The guest's own world deals the damage and the host hears of it over the hub, hence the five
    // frames. With one of two left alive the host ends the match.
    kill(b, manager(b).player.get());
    frames(5);
    EXPECT_EQ(host.current_state, game_state::ended);
    EXPECT_EQ(screen(a), uistate::reward_exit);
    EXPECT_EQ(screen(b), uistate::loose_exit);
    EXPECT_TRUE(a.log().contains("match ongoing -> ended"));
    seconds(4); // the dead player's wait runs out and stops there
    // The wait is 2.8 seconds and four have passed. A timer that kept running would read about 4,
    // so the two bounds together show that it stops within 0.1 after the limit.
    EXPECT_GT(guest.respawn_timer, guest.respawn_max_timer);
    EXPECT_LT(guest.respawn_timer, guest.respawn_max_timer + 0.1f);
    EXPECT_FLOAT_EQ(host.respawn_timer, 0); // the survivor is alive: no wait

    // Five frames, four seconds and these six make a little more than ten, so the pause after the
    // match is over on the host.
    seconds(6);
    EXPECT_NE(host.current_state, game_state::ended);
    for (World* w : {&a, &b}) {
        SceneObject* me = manager(*w).player.get();
        ASSERT_NE(me, nullptr) << w->name();
        EXPECT_TRUE(at_one_of(*w, me, "Home")) << w->name();
        EXPECT_EQ(screen(*w), uistate::ingame) << w->name();
        EXPECT_EQ(w->find_with_tag("Player").size(), 1u) << w->name();
        EXPECT_EQ(w->find_with_tag("otherplayer").size(), 1u) << w->name();
    }
    EXPECT_EQ(host.current_state, game_state::starting); // two at home: the next countdown runs
}

TEST_F(TwoPeers, OnlyTheHostMayStartEndOrRestartAMatch) {
    plat::NetIdentity* id = b.find("match")->get<plat::NetIdentity>();
    ASSERT_NE(id, nullptr);
    // Remembered before the calls: had the host obeyed an order to spawn again, it would own
    // another character afterwards.
    const SceneObject* before = manager(a).player.get();
    for (const char* op : {"start_round", "winner", "start_game_again"}) {
        World::Scope s(b);
        // Called on the guest's copy of the match object and addressed to the others, which here
        // means the host alone.
        id->rpc(op, plat::RpcTarget::others);
    }
    frames(3);
    EXPECT_EQ(manager(a).player.get(), before);
    EXPECT_EQ(screen(a), uistate::ingame);
    for (const char* op : {"start_round", "winner", "start_game_again"})
        EXPECT_TRUE(a.log().contains(std::string("call ") + op + " from actor 2 on match refused")) << op;
}

TEST_F(TwoPeers, APeerStillAtHomeWhenTheMatchRunsWatchesIt) {
    // The guest sees the match running before the host's word to spawn reaches it.
    g_currentgame& guest = match(b);
    SceneObject* home = manager(b).player.get();
    ASSERT_NE(home, nullptr);
    // Set by hand in the guest's world only; the host is still counting down. Calling on_update
    // directly then shows the reaction before the next streamed state can overwrite this value.
    guest.current_state = game_state::ongoing;
    {
        World::Scope s(b);
        guest.on_update();
    }
    EXPECT_EQ(screen(b), uistate::Spectate);
    EXPECT_FALSE(players(b).is_active(home));
    // The screen and the active list change at once, while the character needs these frames to
    // disappear, first here and then on the host.
    frames(3);
    EXPECT_EQ(manager(b).player.get(), nullptr);
    EXPECT_EQ(a.find_with_tag("otherplayer").size(), 0u);
}

TEST(MatchStatus, CountdownTexts) {
    // A countdown of 2.5 seconds shows its fraction; a whole one shows none.
    World w{{3, "solo"}};
    ASSERT_TRUE(fixture::load_built_in_level(w, {.waves = false}));
    g_currentgame& game = match(w);
    game.lobby_duration = 2.5f;
    // With a minimum of one the countdown starts for a single player. Both settings are made
    // before the room is entered, so the first text already uses them.
    game.min_players = 1;
    for (int i = 0; i < 2; ++i) w.step(kFrame); // the menu is up
    {
        World::Scope s(w);
        // This world was loaded without a hub, so offline mode has to be on before the room is
        // asked for.
        w.service<plat::Net>().set_offline(true);
        w.service<plat::Net>().join_or_create("r");
    }
    std::vector<std::string> texts;
    for (int i = 0; i < 4 * 60; ++i) {
        w.step(kFrame);
        // A text is stored only when it differs from the last, so 240 frames shrink to the
        // sequence of changes. The first frame always stores one, which is why texts[0] can be
        // read in the message below.
        if (texts.empty() || texts.back() != game.stat_string) texts.push_back(game.stat_string);
    }
    const std::vector<std::string> expected = {"Game Starting in 2.5", "Game Starting in 1.5",
                                               "Game Starting in 0.5"};
    // Guards the iterator range that follows: begin() + 3 is valid only with three entries or
    // more.
    ASSERT_GE(texts.size(), 3u) << texts[0];
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 3), expected);
    // One player in a room that is not single-player wins at once.
    EXPECT_EQ(game.current_state, game_state::ended);
}

TEST(Scoreboard, ShowsOneRowPerActivePlayerAndHidesTheRest) {
    World w;
    World::Scope scope(w);
    ui_leaderboard* board = nullptr;
    {
        World::Building b(w);
        w.create("players").add<g_players_mng>();
        SceneObject& root = w.create("board");
        // The board stays off while its rows and the players are made, so that it is switched on
        // once, with everything in place.
        root.set_active(false);
        board = &root.add<ui_leaderboard>();
        for (int i = 0; i < 8; ++i) {
            SceneObject& row = w.create("row " + std::to_string(i), &root);
            // The three lists are filled in step, so index i means row i in each of them.
            board->player_name.emplace_back(&w.create("name", &row).add<plat::Text>());
            board->player_kills.emplace_back(&w.create("kills", &row).add<plat::Text>());
            board->player_death.emplace_back(&w.create("deaths", &row).add<plat::Text>());
        }
    }
    const char* names[] = {"Ann", "Bo", "Cy"};
    for (int i = 0; i < 3; ++i) {
        SceneObject& c = w.create(names[i]);
        c.add<p_nets_sync>().player_name = names[i];
        p_score& s = c.add<p_score>();
        // Kills become 0, 2, 4 and deaths 0, 1, 2. Row 2 must therefore read 4 and 2, and swapped
        // columns would show.
        s.kill = i * 2;
        s.death = i;
    }
    // No frame runs between this and the checks, so switching the board on has to fill the rows by
    // itself.
    w.find("board")->set_active(true);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(w.find("board")->children()[i]->active_self(), i < 3) << i;
    EXPECT_EQ(board->player_name[1]->text, "Bo");
    EXPECT_EQ(board->player_kills[2]->text, "4");
    EXPECT_EQ(board->player_death[2]->text, "2");
}

TEST_F(TwoPeers, TheLevelsScoreboardListsBothPlayers) {
    frames(30); // the loading screen is gone once the pool is ready
    SceneObject* board = a.find("screens/ingame/scoreboard");
    ASSERT_NE(board, nullptr);
    {
        World::Scope s(a);
        board->set_active(true);
    }

    std::set<std::string> names;
    for (int i = 0; i < 8; ++i) {
        SceneObject* row = board->find_child("row " + std::to_string(i));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->active_self(), i < 2) << i;
        // Collected in a set, because the test does not depend on which of the two players comes
        // first.
        if (i < 2) names.insert(row->find_child("name")->get<plat::Text>()->text);
    }
    EXPECT_EQ(names,
              (std::set<std::string>{manager(a).name, manager(b).name})); // the other's from its record
}

TEST_F(TwoPeers, WhenTheHostLeavesTheNewHostCarriesOnFromTheStateItHad) {
    ASSERT_EQ(match(a).current_state, game_state::starting);
    seconds(4);
    ASSERT_EQ(match(b).stat_string, "Game Starting in 6");
    // Coins for the guest make its change of role visible: a countdown clears the host's coins, so
    // they drop to 0 once this peer is the host.
    manager(b).coins = 300;
    a.find("game_manager")->send("quit");
    frames(10);
    ASSERT_TRUE(b.service<plat::Net>().is_host());
    g_currentgame& game = match(b);
    EXPECT_EQ(game.current_state, game_state::starting);
    EXPECT_EQ(game.stat_string, "Game Starting in 10"); // its own clock: the countdown starts over
    EXPECT_EQ(manager(b).coins, 0);
    EXPECT_EQ(players(b).active_players.size(), 1u);
}

TEST_F(TwoPeers, APlayerWhoJoinsDuringAMatchWaitsForTheNextWithoutACharacter) {
    seconds(11);
    ASSERT_EQ(match(a).current_state, game_state::ongoing);
    World c{{3, "c"}};
    ASSERT_TRUE(fixture::load_built_in_level(c, {.waves = false, .hub = &hub, .connect = true}));
    auto all = [&](int n) {
        for (int i = 0; i < n; ++i) {
            frames(1);
            c.step(kFrame);
        }
    };
    all(5);
    c.find("game_manager")->send("join_game", {std::string("Game 1")});
    all(30);
    ASSERT_TRUE(c.service<plat::Net>().in_room());
    EXPECT_EQ(match(c).current_state, game_state::ongoing);
    EXPECT_EQ(manager(c).player.get(), nullptr);
    // The room's last match state reached it before its "joined" reaction: it knew the match was on.
    EXPECT_EQ(screen(c), uistate::GetStarted);
    EXPECT_FALSE(c.log().contains("spawned"));
    EXPECT_EQ(players(a).active_players.size(), 2u);
    EXPECT_EQ(match(a).current_state, game_state::ongoing);
    EXPECT_EQ(a.find_with_tag("otherplayer").size(), 1u); // b's alone
    // Nothing bought: the hint, and no spawn button even once the wait is over.
    const SceneObject* hint = c.find("screens/GetStarted/buy");
    const SceneObject* spawn = c.find("screens/GetStarted/spawn");
    ASSERT_TRUE(hint && spawn);
    all(60 * 6);
    EXPECT_TRUE(hint->active_self());
    EXPECT_FALSE(spawn->active_self());
    match(c).item_cache.push_back(1);
    all(2);
    EXPECT_FALSE(hint->active_self());
    EXPECT_TRUE(spawn->active_self());
}

TEST_F(TwoPeers, AMatchStateOutOfRangeIsDroppedByTheGuest) {
    const game_state before = match(b).current_state;
    // Writes a number that is no state straight into the host's field, and the ordinary stream
    // carries it to the guest within the frames that follow.
    match(a).current_state = static_cast<game_state>(9);
    frames(10);
    EXPECT_EQ(match(b).current_state, before);
    EXPECT_TRUE(b.log().contains("match state 9 from actor 1 is not a state; dropped"));
}
