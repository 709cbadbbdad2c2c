// The game manager: the player's name, single-player start, spawning, and ending a game.
#include "../items/fixture.h"
#include "flow/g_console.h"
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "flow/p_nets_sync.h"
#include "flow/p_score.h"
#include "flow/ui_state.h"
#include "items/item_chooser.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/input/input.h"
#include "platform/net/net.h"
#include "platform/prefs/prefs.h"

#include <gtest/gtest.h>

using plat::SceneObject;
using plat::Vec3;
using plat::World;

namespace {
// A scene with the game manager and what sits beside it, home and match points, and a character
// template "player" that carries the catalogue.
struct Game {
    World w;
    // Declared after w, so it opens on a built world and closes before that world is destroyed.
    World::Scope scope{w}; // the test's calls run in this world, as a frame's would
    g_mang* gm = nullptr;
    ui_state* ui = nullptr;
    item_chooser* stash = nullptr;

    explicit Game(uint64_t seed = 1, const char* stored_name = nullptr, bool home_points = true)
        : w({seed, "peer"}) {
        // Stored before the manager exists, so that it can find the name when it wakes.
        if (stored_name) w.service<plat::Prefs>().set_string("p_name", stored_name);
        SceneObject& tpl = w.create_template_object("player");
        tpl.tag = "otherplayer";
        tpl.add<plat::NetIdentity>();
        fill_catalogue(tpl.add<p_items>());
        tpl.add<p_equipment>();
        tpl.add<p_nets_sync>();
        tpl.add<p_score>();
        w.add_template("player", tpl);

        // Components wake when b goes at the end of the constructor, by which time the pointers
        // and spawn lists below are filled in.
        World::Building b(w);
        SceneObject& screens = w.create("screens");
        ui = &screens.add<ui_state>();
        for (const char* n : {"menu", "ingame", "GetStarted", "Spectate"}) w.create(n, &screens);
        SceneObject& mng = w.create("game");
        mng.add<plat::NetIdentity>().id = 1;
        gm = &mng.add<g_mang>();
        stash = &mng.add<item_chooser>();
        mng.add<g_currentgame>().current_state = game_state::waiting;
        mng.add<g_players_mng>();
        gm->ui = ui;
        gm->item_choose = stash;
        gm->player_template_name = "player";
        if (home_points) {
            SceneObject& home = w.create("home");
            home.set_position({4, 0, 2});
            gm->h_spawns = {&home};
        }
        SceneObject& arena = w.create("arena");
        // Far from home at (4, 0, 2), so a character's position tells which spawn list placed it.
        arena.set_position({-10, 0, 0});
        gm->spawns = {&arena};
        gm->messeg = "hello";
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) w.step(1.0f / 60);
    }
};
} // namespace

TEST(GameManager, GeneratedNameWhenNoneIsStored) {
    Game a(1), b(2);
    for (g_mang* gm : {a.gm, b.gm}) {
        ASSERT_EQ(gm->name.rfind("Player", 0), 0u) << gm->name;
        // Player is six letters, so the rest is the number: one to four digits and no leading
        // zero, which allows 0 to 9999.
        const std::string digits = gm->name.substr(6);
        EXPECT_GE(digits.size(), 1u);
        EXPECT_LE(digits.size(), 4u);
        EXPECT_TRUE(digits == "0" || digits[0] != '0') << gm->name;
    }
    EXPECT_NE(a.gm->name, b.gm->name);
    EXPECT_FALSE(a.w.service<plat::Prefs>().has_key("p_name")); // a drawn name is not stored
    Game named(1, "Zed");
    EXPECT_EQ(named.gm->name, "Zed");
}

TEST(GameManager, SinglePlayerStartsOfflineInRoomAsasAtAHomePoint) {
    Game g;
    g_currentgame::ins->current_state = game_state::none; // no match moves the character on
    g.frames(1);                                          // the menu is up
    g.gm->beginsingleplayer();
    EXPECT_TRUE(g.gm->issingleplayer);
    EXPECT_EQ(g.gm->coins, 4000);
    g.frames(2);
    plat::Net& net = g.w.service<plat::Net>();
    EXPECT_TRUE(net.offline());
    EXPECT_EQ(net.room_name(), "asas");
    EXPECT_EQ(net.room_props().at("s"), "0");
    ASSERT_TRUE(g.gm->player);
    SceneObject* p = g.gm->player.get();
    EXPECT_EQ(p->tag, "Player");
    EXPECT_EQ(p->position(), (Vec3{4, 0, 2}));
    EXPECT_EQ(p->get<p_nets_sync>()->player_name, g.gm->name);
    EXPECT_EQ(g.ui->state, uistate::ingame);
    EXPECT_TRUE(g.w.find("screens/ingame")->active_self());
    EXPECT_FALSE(g.w.find("screens/menu")->active_self());
    EXPECT_EQ(g_currentgame::ins->min_players, 1);
    EXPECT_EQ(g_currentgame::ins->lobby_duration, 0);
    EXPECT_TRUE(g.w.log().contains("just joined"));
}

// The repeats come both before any frame has run and after the character is in play. Had the last
// one run the start again, the coins would be back at 4000.
TEST(GameManager, StartingSinglePlayerTwiceStartsOnce) {
    Game g;
    g.gm->beginsingleplayer();
    g.gm->coins = 3500; // spent in the shop
    g.gm->beginsingleplayer();
    g.frames(2);
    g.gm->beginsingleplayer();
    EXPECT_EQ(g.gm->coins, 3500);
    EXPECT_FALSE(g.w.log().contains("already in room"));
    EXPECT_EQ(g.w.log().count("just joined"), 1);
}

TEST(GameManager, QuittingLeavesTheRoomAndSavesNothing) {
    Game g;
    g.gm->beginsingleplayer();
    g.frames(2);
    g.gm->player->get<p_items>()->addthisitem("AK");
    g.gm->quit();
    plat::Net& net = g.w.service<plat::Net>();
    EXPECT_FALSE(net.in_room());
    EXPECT_FALSE(net.offline());
    // finish_game writes l even for an empty stash, so only a missing key shows that nothing was
    // saved.
    EXPECT_FALSE(g.w.service<plat::Prefs>().has_key("l"));
}

TEST(GameManager, JoiningAnOngoingMatchWaitsOnGetStarted) {
    Game g;
    // Set before the start, so the new arrival finds a match under way and is left on the
    // GetStarted screen without a character.
    g_currentgame::ins->current_state = game_state::ongoing;
    g.frames(1);
    g.gm->beginsingleplayer();
    g.frames(2);
    EXPECT_FALSE(g.gm->player);
    EXPECT_EQ(g.ui->state, uistate::GetStarted);
}

TEST(GameManager, EmptySpawnArraySpawnsNothing) {
    // false leaves h_spawns empty. The arena point in spawns is still there and must not be used
    // in its place.
    Game g(1, nullptr, false);
    g.gm->beginsingleplayer();
    g.frames(2);
    EXPECT_FALSE(g.gm->player);
    EXPECT_TRUE(g.w.log().contains("no home spawn points: nobody spawned"));
}

TEST(GameManager, RespawnGrowsTheWaitAndLoadsNextLifeItems) {
    Game g;
    g.gm->beginsingleplayer();
    g.frames(2);
    g_currentgame& game = *g_currentgame::ins.get();
    game.respawn_max_timer = 2;
    SceneObject* home_char = g.gm->player.get();
    // finditem searches the catalogue, not what is carried, so it can give the number of a rifle
    // the character has not picked up.
    const int rifle = home_char->get<p_items>()->finditem("AK")->universalid;
    game.item_cache = {rifle};
    g.gm->respawn_player();
    SceneObject* p = g.gm->player.get();
    // A respawn makes a new character rather than moving the old one, so a pointer held from
    // before no longer means the player's character.
    ASSERT_NE(p, home_char);
    EXPECT_EQ(p->position(), (Vec3{-10, 0, 0}));
    // Each respawn multiplies the wait by 1.4: 2 becomes 2.8 here, and the second respawn below
    // makes it 2.8 * 1.4 = 3.92.
    EXPECT_NEAR(game.respawn_max_timer, 2.8f, 1e-5f);
    EXPECT_TRUE(game.item_cache.empty());
    g.frames(2); // the bought rifle survives the character's first frame
    ASSERT_TRUE(g.gm->player);
    EXPECT_TRUE(p->get<p_items>()->has_item("AK"));
    // The replaced character has to leave the living list, or it would count two.
    EXPECT_EQ(g_players_mng::ins->ALIVE_players.size(), 1u);
    g.gm->respawn_player();
    EXPECT_NEAR(game.respawn_max_timer, 3.92f, 1e-4f);
}

TEST(GameManager, EndingAGameKeepsTheRifleAndTurnsMoneyIntoCoins) {
    Game g;
    g.gm->beginsingleplayer();
    g.frames(2);
    p_items* inv = g.gm->player->get<p_items>();
    inv->addthisitem("AK");
    inv->addthisitem("Money");
    inv->addthisitem("Money");
    inv->addthisitem("Money"); // 30 coins of money
    // Taken with the money already in the inventory, so the 30 can only come from finish_game:
    // three pieces at 10 each.
    const int coins = g.gm->coins;
    const int rifle = inv->finditem("AK")->universalid;
    g.gm->finish_game();
    EXPECT_EQ(g.gm->coins, coins + 30);
    // Money is cashed in rather than stashed, which leaves the rifle as the one option.
    ASSERT_EQ(g.stash->options.size(), 1u);
    EXPECT_EQ(g.stash->options[0]->name, "AK");
    plat::Prefs& prefs = g.w.service<plat::Prefs>();
    // The stash is stored as a count under l and then one catalogue number per key, from item0
    // upwards.
    EXPECT_EQ(prefs.get_int("l"), 1);
    EXPECT_EQ(prefs.get_int("item0"), rifle);
    EXPECT_FALSE(g.w.service<plat::Net>().in_room());
}

TEST(GameManager, EndingAGameWithoutACharacterStillSavesAndReloads) {
    Game g;
    int loads = 0;
    // Takes the place of real scene loading and reports success, so the test can count the reloads
    // and check that scene 0 is asked for.
    g.w.set_scene_loader([&](World&, int index) {
        EXPECT_EQ(index, 0);
        ++loads;
        return true;
    });
    g.stash->options = {};
    g.gm->finish_game();
    EXPECT_EQ(g.w.service<plat::Prefs>().get_int("l"), 0);
    // Tells a stored zero from a key that was never written.
    EXPECT_TRUE(g.w.service<plat::Prefs>().has_key("l"));
    g.frames(1);
    EXPECT_EQ(loads, 1);
}

TEST(GameManager, MoneyPickupCreditsTen) {
    Game g;
    g.gm->get_rewarded();
    EXPECT_EQ(g.gm->coins, 10);
}

TEST(GameManagerDevmode, HoldingQAnnouncesEveryFrameOnlyInDevmode) {
    for (const bool devmode : {false, true}) {
        Game g;
        {
            World::Building b(g.w);
            g.w.create("console").add<g_console>().devmode = devmode;
        }
        g.gm->beginsingleplayer();
        g.frames(2);
        // Joining may have announced the same text already, so only the increase counts.
        const int before = g.w.log().count("announcement: hello");
        g.w.service<plat::Input>().touch().press_key(plat::key_code("q"));
        // Three frames with the key down give three announcements in devmode; the two after the
        // release must add none.
        g.frames(3);
        g.w.service<plat::Input>().touch().release_key(plat::key_code("q"));
        g.frames(2);
        EXPECT_EQ(g.w.log().count("announcement: hello") - before, devmode ? 3 : 0) << "devmode " << devmode;
    }
}
