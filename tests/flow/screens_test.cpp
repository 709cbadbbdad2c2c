// The screens: which one shows, what a change of screen does, announcements, and the menu's panels.
#include "flow/g_console.h"
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "flow/game_begin_ui.h"
#include "flow/loader.h"
#include "flow/menu_ui.h"
#include "flow/ui_state.h"
#include "hud/joystick_button_stats.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/net.h"
#include "platform/prefs/prefs.h"
#include "platform/render/screen.h"
#include "platform/ui/widgets.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

using plat::SceneObject;
using plat::World;

namespace {
// A screen root with one child per screen, the touch controls, the music, the scoreboard overlay,
// an announcement parent, and the two templates the screens copy.
struct Screens {
    // Declared before scope so that the scope, bound to this world, is destroyed first.
    World w;
    World::Scope scope{w};
    ui_state* ui = nullptr;
    g_console* console = nullptr;
    g_currentgame* game = nullptr;
    plat::Canvas* touch = nullptr;
    SceneObject* reload_button = nullptr;
    plat::AudioSource* music = nullptr;

    // Templates come first because ui_state is given references to them at the end. Objects are
    // then made from parent to child, since some are looked up by path.
    Screens() {
        SceneObject& fade = w.create_template_object("fade");
        w.add_template("ui/fade", fade);
        SceneObject& note = w.create_template_object("note");
        // The text sits on a child of the note, so an announcement has to search below its root to
        // fill it in.
        w.create_template_object("line", &note).add<plat::Text>();
        w.add_template("ui/note", note);

        World::Building b(w);
        console = &w.create("console").add<g_console>();
        game = &w.create("match").add<g_currentgame>();
        SceneObject& canvas = w.create("touch");
        touch = &canvas.add<plat::Canvas>();
        // Sets the component's field and the fixture's own pointer to the same new button, a child
        // of the touch canvas.
        canvas.add<joystick_button_stats>().reloadbutton = reload_button = &w.create("reload", &canvas);
        music = &w.create("music").add<plat::AudioSource>();
        // Halfway, so that a fade in either direction can be seen.
        music->volume = 0.5f;
        SceneObject& hud = w.create("hud");
        SceneObject& screens = w.create("screens", &hud);
        ui = &screens.add<ui_state>();
        // The children are named from the enum itself, so each state has a screen to show. They
        // start hidden, so a visible one was switched on by ui_state.
        for (const char* n : plat::EnumNames<uistate>::names()) w.create(n, &screens).set_active(false);
        // The scoreboard lives inside the ingame screen, so this lookup must follow the loop that
        // creates it.
        ui->leaderboard = &w.create("scoreboard", w.find("hud/screens/ingame"));
        ui->Announce_P = &w.create("announcements", &hud);
        ui->joystick = touch;
        ui->game_bg = music;
        ui->fade_object = {"ui/fade", &fade};
        ui->anouncement_pref = {"ui/note", &note};
    }
    // A frame here lasts a tenth of a second, so 40 of them make four seconds; the music test's
    // numbers depend on it.
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) w.step(0.1f);
    }
    // Lists the screens switched on by their own flag, in child order. Comparing the whole list
    // also catches two screens shown at once.
    [[nodiscard]] std::vector<std::string> shown() const {
        std::vector<std::string> names;
        for (SceneObject* c : ui->object().children())
            if (c->active_self()) names.push_back(c->name);
        return names;
    }
    // Counts fade copies under hud by their clone name. Earlier copies may still be there, so
    // tests compare the count before and after a change.
    [[nodiscard]] int fades() const {
        int n = 0;
        for (SceneObject* c : w.find("hud")->children()) n += c->name == "fade(Clone)";
        return n;
    }
    [[nodiscard]] plat::CursorLock cursor() { return w.service<plat::Screen>().cursor_lock(); }
};
} // namespace

TEST(Screens, OnlyTheMenuShowsAfterTheFirstFrameOfTheLevel) {
    World w{{7, "player"}};
    World::Scope scope{w};
    ASSERT_TRUE(fixture::load_built_in_level(w));
    w.step(1.0f / 60);
    std::vector<std::string> shown;
    for (SceneObject* c : w.find("screens")->children())
        if (c->active_self()) shown.push_back(c->name);
    // Compared as a whole list, so a second visible screen would fail as well as a missing menu.
    EXPECT_EQ(shown, std::vector<std::string>{"menu"});
    EXPECT_TRUE(w.find("screens/menu/panels/singleplayer")->active_self());
    EXPECT_FALSE(w.find("screens/menu/panels/multiplayer")->active_self());
    EXPECT_FALSE(w.find("loading")->active_self());
    EXPECT_FALSE(w.find("touch_controls")->get<plat::Canvas>()->enabled());
}

TEST(Screens, NamesMatchExactlyAndAnythingElseChangesNothing) {
    Screens s;
    s.frames();
    // The cases share one Screens and run in order: a refused name must leave the screen of the
    // case before it. "shop" and "Shop" are two different screens, so ignoring case would pick the
    // wrong one.
    const struct {
        const char* name;
        uistate state;
        const char* shown;
    } cases[] = {
        {"shop", uistate::shop, "shop"},
        {"Shop", uistate::Shop, "Shop"},
        {"Shop ", uistate::Shop, "Shop"},
        {"SHOP", uistate::Shop, "Shop"},
        {"", uistate::Shop, "Shop"},
        {"GetStarted", uistate::GetStarted, "GetStarted"},
        {"getstarted", uistate::GetStarted, "GetStarted"},
    };
    for (const auto& c : cases) {
        s.ui->changestateto(c.name);
        EXPECT_EQ(s.ui->state, c.state) << '"' << c.name << '"';
        EXPECT_EQ(s.shown(), std::vector<std::string>{c.shown}) << '"' << c.name << '"';
    }
    // The name is quoted in the message, which makes the trailing space visible.
    EXPECT_TRUE(s.w.log().contains("no screen named \"Shop \""));
}

TEST(Screens, TheCursorIsLockedOnlyInGameWithoutAltAndNeverOnATouchScreen) {
    const struct {
        bool mobile;
        const char* screen;
        bool alt;
        plat::CursorLock lock;
    } cases[] = {
        {false, "ingame", false, plat::CursorLock::Locked}, {false, "ingame", true, plat::CursorLock::None},
        {false, "menu", false, plat::CursorLock::None},     {false, "Shop", false, plat::CursorLock::None},
        {true, "ingame", false, plat::CursorLock::None},
    };
    for (const auto& c : cases) {
        // A new fixture for each case, so that no held key or cursor lock carries over from the
        // last one.
        Screens s;
        s.console->mobile_mode = c.mobile;
        s.frames();
        s.ui->changestateto(c.screen);
        if (c.alt) s.w.service<plat::Input>().native().press_key(plat::key::left_alt);
        s.frames();
        EXPECT_EQ(s.cursor(), c.lock) << c.screen << " mobile " << c.mobile << " alt " << c.alt;
        // Visibility goes with the lock: the cursor shows exactly when it is not locked.
        EXPECT_EQ(s.w.service<plat::Screen>().cursor_visible(), c.lock == plat::CursorLock::None);
    }
    // Leaving the game frees a locked cursor at once.
    Screens s;
    s.frames();
    s.ui->changestateto("ingame");
    s.frames();
    ASSERT_EQ(s.cursor(), plat::CursorLock::Locked);
    // No frame is stepped after this call, so the release must come from changestateto itself and
    // not from the per-frame update.
    s.ui->changestateto("strict_exit");
    EXPECT_EQ(s.cursor(), plat::CursorLock::None);
    EXPECT_TRUE(s.w.service<plat::Screen>().cursor_visible());
}

TEST(Screens, SomeScreensFadeInAndOnlyTheGameShowsTheTouchControls) {
    Screens s;
    s.frames();
    EXPECT_EQ(s.fades(), 1); // the first frame's
    const struct {
        const char* screen;
        int fades;
    } cases[] = {{"ingame", 1},     {"Spectate", 1}, {"GameOver", 1}, {"GetStarted", 1}, {"reward_exit", 0},
                 {"loose_exit", 0}, {"Death", 0},    {"menu", 0},     {"shop", 0},       {"nothing", 0}};
    for (const auto& c : cases) {
        // The difference is checked because the fades of earlier cases may still be under hud.
        const int before = s.fades();
        s.ui->changestateto(c.screen);
        EXPECT_EQ(s.fades() - before, c.fades) << c.screen;
        // Compared with the state actually reached, not the name asked for. "nothing" names no
        // screen, so the state stays shop and the controls stay off.
        EXPECT_EQ(s.touch->enabled(), s.ui->state == uistate::ingame) << c.screen;
    }
}

TEST(Screens, EnteringTheGameRefreshesTheReloadButton) {
    Screens s;
    {
        // The guard covers the whole block, so the manager, the character and its weapon are
        // complete before the first frame.
        World::Building b(s.w);
        g_mang* gm = &s.w.create("game").add<g_mang>();
        SceneObject& me = s.w.create("me");
        auto& eq = me.add<p_equipment>();
        me.add<p_items>();
        gm->player = &me;
        eq.use_slot = std::make_shared<item>();
        eq.use_slot->weapon_prop->type = weapontype::rifle;
        eq.use_slot->weapon_prop->clipsize = 30;
        // 10 rounds in a clip of 30 leave room for 20, so there is something to reload.
        eq.use_slot->weapon_prop->ammo = 10;
    }
    // The test gives the character no spare ammunition of its own, so this is switched on before
    // the first frame.
    s.console->infinite_stock_ammo = true;
    s.frames();
    s.reload_button->set_active(false);
    s.ui->changestateto("ingame"); // between frames: only the screen change can show it

    EXPECT_TRUE(s.reload_button->active_self());
}

TEST(Screens, AnAnnouncementIsACopyWithItsTextUnderTheAnnouncements) {
    Screens s;
    s.frames();
    s.ui->announcement("Zed just joined");
    s.ui->announcement("Ann just joined");
    // Two calls must leave two separate copies in call order; reusing one note would overwrite the
    // first text.
    const auto& notes = s.ui->Announce_P->children();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0]->get_in_children<plat::Text>()->text, "Zed just joined");
    EXPECT_EQ(notes[1]->get_in_children<plat::Text>()->text, "Ann just joined");
    // The copy sits at its parent's origin, so the announcements object decides where it appears.
    EXPECT_EQ(notes[1]->local_position, plat::Vec3{});
}

TEST(Screens, TabHoldsTheScoreboardOpenInGame) {
    Screens s;
    s.frames();
    s.ui->changestateto("ingame");
    // The key goes through the touch device here, while the Alt and E tests use the native one.
    plat::InputDevice& touch = s.w.service<plat::Input>().touch();
    SceneObject* board = s.ui->leaderboard.get();
    s.frames();
    EXPECT_FALSE(board->active_self());
    touch.press_key(plat::key::tab);
    s.frames();
    // The board follows the held key and is not toggled: one press shows it and the release hides
    // it.
    EXPECT_TRUE(board->active_self());
    touch.release_key(plat::key::tab);
    s.frames();
    EXPECT_FALSE(board->active_self());
}

TEST(Screens, ETogglesTheShopOnlyInDevmodeDuringAMatch) {
    // E swaps ingame and shop, and only with devmode on and the match ongoing. Pressed in "Shop",
    // a separate screen, it does nothing.
    const struct {
        bool devmode;
        game_state match;
        const char* from;
        uistate to;
    } cases[] = {
        {true, game_state::ongoing, "ingame", uistate::shop},
        {true, game_state::ongoing, "shop", uistate::ingame},
        {true, game_state::ongoing, "Shop", uistate::Shop},
        {true, game_state::waiting, "ingame", uistate::ingame},
        {false, game_state::ongoing, "ingame", uistate::ingame},
    };
    for (const auto& c : cases) {
        Screens s;
        s.console->devmode = c.devmode;
        s.game->current_state = c.match;
        s.frames();
        s.ui->changestateto(c.from);
        s.w.service<plat::Input>().native().tap_key(plat::key::e);
        s.frames();
        EXPECT_EQ(s.ui->state, c.to) << c.from << " devmode " << c.devmode;
        s.frames(); // a press counts once
        EXPECT_EQ(s.ui->state, c.to) << c.from << " devmode " << c.devmode;
    }
}

TEST(Screens, TheMusicFadesOutOnlyDuringAMatchAwayFromTheMenu) {
    Screens s;
    s.frames(40);
    // Each frame closes a tenth of the gap to full volume: from 0.5, after 40 frames, about 0.5 *
    // 0.9^40 = 0.007 is left.
    EXPECT_GT(s.music->volume, 0.95f);
    s.game->current_state = game_state::ongoing;
    s.frames(40);
    EXPECT_GT(s.music->volume, 0.95f) << "the menu keeps it";
    s.ui->changestateto("ingame");
    s.frames(40);
    // The same rate downward: about 0.9^40 = 0.015 of the volume remains.
    EXPECT_LT(s.music->volume, 0.05f);
    s.game->current_state = game_state::ended;
    // reward_exit is not the menu either, so it is the end of the match that brings the music
    // back.
    s.ui->changestateto("reward_exit");
    s.frames(40);
    EXPECT_GT(s.music->volume, 0.95f);
    // One step goes a frame's time of the way: 0.1 of it here.
    s.music->volume = 0.5f;
    // Passing false fades out. The last stepped frame's 0.1 seconds still applies, so 0.5 loses a
    // tenth of itself and becomes 0.45.
    s.ui->bg_song_fade(false);
    EXPECT_FLOAT_EQ(s.music->volume, 0.45f);
}

TEST(Screens, TheGetStartedScreenWaitsForTheTimerAndForSomethingBought) {
    // The wait text depends on the timer alone and the hint on an empty item_cache alone; the
    // button needs the timer done and something bought. At 5 of 5 the wait is already over.
    const struct {
        float timer, max;
        std::vector<int> bought;
        bool wait, hint, button;
    } cases[] = {
        {0, 5, {}, true, true, false},
        {5, 5, {}, false, true, false},
        {2, 5, {3}, true, false, false},
        {6, 5, {3}, false, false, true},
    };
    for (const auto& c : cases) {
        World w;
        World::Scope scope(w);
        g_currentgame* game = nullptr;
        game_begin_ui* ui = nullptr;
        {
            World::Building b(w);
            game = &w.create("match").add<g_currentgame>();
            ui = &w.create("GetStarted").add<game_begin_ui>();
            ui->spawn_button = &w.create("spawn");
            ui->spawn_wait_text = &w.create("wait");
            ui->alteast_one_weapon_text = &w.create("buy");
        }
        game->respawn_timer = c.timer;
        game->respawn_max_timer = c.max;
        // One entry is enough to count as something bought.
        game->item_cache = c.bought;
        w.step(0.1f);
        EXPECT_EQ(ui->spawn_wait_text->active_self(), c.wait) << c.timer;
        EXPECT_EQ(ui->alteast_one_weapon_text->active_self(), c.hint) << c.timer;
        EXPECT_EQ(ui->spawn_button->active_self(), c.button) << c.timer;
    }
}

TEST(MainMenu, PanelsByExactNameAndOnlyMultiplayerKeepsTheConnection) {
    World w;
    World::Scope scope(w);
    menu_ui* m = nullptr;
    g_mang* gm = nullptr;
    {
        // panels is assigned after the component is added, yet it is needed on enabling, so this
        // block must end before the first check.
        World::Building b(w);
        gm = &w.create("game").add<g_mang>();
        SceneObject& menu_obj = w.create("menu");
        SceneObject& panels = w.create("panels", &menu_obj);
        // One panel for each name in the enum, all left active, so enabling the menu has to hide
        // the others.
        for (const char* n : plat::EnumNames<menu>::names()) w.create(n, &panels);
        SceneObject& field = w.create("name", &menu_obj);
        m = &menu_obj.add<menu_ui>();
        m->panels = &panels;
        m->p_name = &field.add<plat::Text>();
    }
    // Joins the names of the active panels, so two panels open at once give a string that matches
    // no expected name.
    auto shown = [&] {
        std::string s;
        for (SceneObject* c : m->panels->children())
            if (c->active_self()) s += c->name;
        return s;
    };
    EXPECT_EQ(shown(), "singleplayer"); // on enabling
    plat::Net& net = w.service<plat::Net>();
    // A refused name keeps both the panel and the connection: "Multiplayer" and "shop " leave
    // things as the first case did, and only the exact "shop" disconnects.
    const struct {
        const char* name;
        const char* shown;
        bool connected;
    } cases[] = {
        {"multiplayer", "multiplayer", true}, {"Multiplayer", "multiplayer", true},
        {"shop ", "multiplayer", true},       {"shop", "shop", false},
        {"settings", "settings", false},
    };
    for (const auto& c : cases) {
        // Repeated for each case, because a panel other than multiplayer drops the connection.
        net.set_offline(true); // connected, in the offline room's world
        w.step(0.1f);
        // Without this, an expected disconnect could pass on a connection that was never there.
        ASSERT_TRUE(net.connected());
        m->changestateto(c.name);
        EXPECT_EQ(shown(), c.shown) << c.name;
        EXPECT_EQ(net.connected(), c.connected) << c.name;
    }
    m->p_name->text = "Zed";
    // Saving writes to two places: the running manager, and the preferences under "p_name".
    m->save_name();
    EXPECT_EQ(gm->name, "Zed");
    EXPECT_EQ(w.service<plat::Prefs>().get_string("p_name"), "Zed");
}
