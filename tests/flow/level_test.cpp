// The built-in level, loaded from the game's own data: what a player gets from `make play`.
#include "flow/KD_mng.h"
#include "flow/g_mang.h"
#include "flow/obj_pool.h"
#include "flow/ui_state.h"
#include "items/item_chooser.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/net/net.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/widgets.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

using plat::World;

namespace {
// Runs each test on a freshly loaded level. Pointers into the scene last only until quit or
// finish_game reloads it, so tests look objects up again after the frames that follow.
struct Level : ::testing::Test {
    World w{{7, "player"}};
    World::Scope scope{w};
    void SetUp() override {
        ASSERT_TRUE(fixture::load_built_in_level(w));
        frames(1); // the menu is up before any button is pressed
    }
    void frames(int n) { fixture::frames(w, n); }
    // Lists a template's items as name#number, in catalogue order. A missing template or one
    // without p_items gives an empty list, so a caller has to rule that out before comparing.
    static std::vector<std::string> catalogue_of(World& w, const std::string& path) {
        std::vector<std::string> names;
        plat::SceneObject* t = w.load_template(path);
        if (!t || !t->get<p_items>()) return names;
        p_items* inv = t->get<p_items>();
        inv->initialise();
        for (const auto& i : inv->allitems) names.push_back(i->name + "#" + std::to_string(i->universalid));
        return names;
    }
};
} // namespace

TEST_F(Level, SinglePlayerFromTheMenu) {
    frames(2);
    ASSERT_NE(g_mang::instance(), nullptr);
    w.find("game_manager")->send("beginsingleplayer");
    frames(30);
    g_mang* gm = g_mang::instance();
    EXPECT_EQ(gm->coins, 4000);
    EXPECT_EQ(w.service<plat::Net>().room_name(), "asas");
    ASSERT_TRUE(gm->player);
    EXPECT_EQ(gm->player->tag, "Player");
    EXPECT_EQ(gm->ui->state, uistate::ingame);
    EXPECT_TRUE(w.log().contains("at home point Home"));
    // The pool prepares its three templates, one copy a frame.
    frames(3 * 8);
    // Three templates at eight copies come to 24 frames, so the pool is done by now even if it
    // prepared nothing during the 30 above.
    EXPECT_TRUE(obj_pool::ins->pool_done);
    EXPECT_EQ(obj_pool::ins->Lib["bullet"].size(), 8u);
}

TEST_F(Level, EveryCharacterTemplateHoldsTheSameCatalogue) {
    const auto player = catalogue_of(w, "player");
    const auto viewer = catalogue_of(w, "PlayerV");
    // Two missing templates would compare as equal, since both lists would be empty.
    ASSERT_FALSE(player.empty());
    EXPECT_EQ(player, viewer);
    // An item's number is its place in the list, which the stash test relies on to look items up
    // by stored number.
    EXPECT_EQ(player[2], "none_hands#2");
    // The spawned character is a copy of the "player" template, numbered the same at creation.
    w.find("game_manager")->send("beginsingleplayer");
    frames(2);
    p_items* inv = g_mang::instance()->player->get<p_items>();
    ASSERT_NE(inv, nullptr);
    for (size_t i = 0; i < player.size(); ++i)
        EXPECT_EQ(inv->allitems[i]->name + "#" + std::to_string(inv->allitems[i]->universalid), player[i]);
    // These need only be in the catalogue; the character does not have to carry them.
    for (const char* calibre : {"45 ACP", "9mm", "7.62mm", "Money"})
        EXPECT_NE(inv->finditem(calibre), nullptr);
}

TEST_F(Level, QuitReloadsTheSceneAndResetsCoins) {
    w.find("game_manager")->send("beginsingleplayer");
    frames(2);
    w.find("game_manager")->send("quit");
    frames(2);
    ASSERT_NE(g_mang::instance(), nullptr);
    // Coins live on the manager, so the new scene's manager starts at 0 rather than at 4000.
    EXPECT_EQ(g_mang::instance()->coins, 0);
    EXPECT_FALSE(g_mang::instance()->player);
    // One load from SetUp and one from quit.
    EXPECT_EQ(w.scene_loads(), 2);
}

TEST_F(Level, AfterQuittingSinglePlayerStartsAgain) {
    w.find("game_manager")->send("beginsingleplayer");
    frames(2);
    w.find("game_manager")->send("quit");
    frames(2);
    w.find("game_manager")->send("beginsingleplayer");
    frames(2);
    // This message would mean that quit had left the old room open.
    EXPECT_FALSE(w.log().contains("already in room"));
    EXPECT_EQ(w.service<plat::Net>().room_name(), "asas");
    ASSERT_TRUE(g_mang::instance()->player);
    EXPECT_EQ(g_mang::instance()->coins, 4000);
}

TEST_F(Level, EveryItemThatCanLieInTheWorldHasAPickup) {
    plat::SceneObject* t = w.load_template("player");
    ASSERT_NE(t, nullptr);
    p_items* inv = t->get<p_items>();
    inv->initialise();
    for (const auto& i : inv->allitems) {
        // Entries such as none_hands are not held to having a pickup.
        if (i->name.rfind("none", 0) == 0) continue;
        // The path is built from the item's name, so an item renamed in the catalogue needs its
        // template renamed too.
        plat::SceneObject* pickup = w.load_template("items/" + i->name);
        ASSERT_NE(pickup, nullptr) << i->name;
        EXPECT_NE(pickup->get<plat::NetIdentity>(), nullptr) << i->name;
    }
    // Dropping from the spawned character makes the pickup in the world.
    w.find("game_manager")->send("beginsingleplayer");
    frames(2);
    p_items* mine = g_mang::instance()->player->get<p_items>();
    mine->addthisitem("Pistol");
    g_mang::instance()->player->get<p_equipment>()->unequip(itemtype::weapon); // auto-equip took it
    mine->dropitem(mine->finditem("Pistol")->universalid);
    // The spawned copy carries its template's name with (Clone) added.
    EXPECT_NE(w.find("Pistol(Clone)"), nullptr);
}

TEST_F(Level, EveryEndOfAGameAddsToTheStoredStash) {
    // Two games with one item each: the second save has to add to the first, giving item0 and
    // item1, not overwrite it.
    for (const char* carried : {"AK", "Cap"}) {
        w.find("game_manager")->send("beginsingleplayer");
        frames(2);
        p_items* inv = g_mang::instance()->player->get<p_items>();
        inv->addthisitem(carried);
        w.find("game_manager")->send("finish_game");
        frames(2);
    }
    plat::Prefs& prefs = w.service<plat::Prefs>();
    ASSERT_EQ(prefs.get_int("l"), 2);
    p_items* catalogue = w.load_template("player")->get<p_items>();
    // Stored numbers index allitems directly, because number and position agree.
    EXPECT_EQ(catalogue->allitems[static_cast<size_t>(prefs.get_int("item0"))]->name, "AK");
    EXPECT_EQ(catalogue->allitems[static_cast<size_t>(prefs.get_int("item1"))]->name, "Cap");
    ASSERT_EQ(g_mang::instance()->item_choose->options.size(), 2u); // read again at the new scene
}

TEST_F(Level, TheMenuNameFieldShowsThePlayersNameAtLaunchAndAfterAGame) {
    plat::Text* field = w.find("screens/menu/name")->get<plat::Text>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text, g_mang::instance()->name); // the drawn name, until one is saved
    // Does the work of typing; the button then saves what the field holds.
    field->text = "Zed";
    w.find("screens/menu/save name")->get<plat::Button>()->press();
    // Two rounds, so the name has to survive a reload that itself follows a reload.
    for (int game = 0; game < 2; ++game) {
        w.find("game_manager")->send("beginsingleplayer");
        frames(30);
        w.find("game_manager")->send("finish_game");
        frames(2);
        // The earlier field went with the old scene, so it is found again before its text is read.
        field = w.find("screens/menu/name")->get<plat::Text>();
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->object().active_in_hierarchy()) << game;
        EXPECT_EQ(field->text, "Zed") << game;
    }
}

TEST_F(Level, EveryFifthKillOffersTheEscapeWhichLeavesWithWhatIsCarried) {
    w.find("game_manager")->send("beginsingleplayer");
    frames(2);
    plat::SceneObject* escape = w.find("screens/ingame/escape");
    ASSERT_NE(escape, nullptr);
    KD_mng& kd = *KD_mng::ins;
    EXPECT_EQ(kd.escapebutton.get(), escape);
    const int goal = kd.killgoal;
    for (int kill = 1; kill <= 5; ++kill) {
        kd.got_a_kill();
        EXPECT_EQ(escape->active_self(), kill == 5) << "kill " << kill;
    }
    EXPECT_EQ(kd.killgoal, goal + 5);
    g_mang::instance()->player->get<p_items>()->addthisitem("AK");
    ASSERT_EQ(fixture::press(w, "screens/ingame/escape"), 1);
    frames(2);
    EXPECT_EQ(w.service<plat::Prefs>().get_int("l"), 1);  // the stash has what was carried
    EXPECT_EQ(g_mang::instance()->player.get(), nullptr); // the scene was loaded again
}
