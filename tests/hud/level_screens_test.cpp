// The built-in level's screens and HUD, pressed and read as a player would.
#include "flow/g_mang.h"
#include "flow/ui_state.h"
#include "hud/ui_ingame.h"
#include "platform/core/world.h"
#include "platform/net/hub.h"
#include "platform/ui/widgets.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

using plat::SceneObject;
using plat::World;

using fixture::press;

namespace {
// Dereferences both lookups unchecked, so the built-in level has to be loaded before this is
// called.
ui_state& screens(World& w) {
    return *w.find("screens")->get<ui_state>();
}
} // namespace

TEST(LevelScreens, PlayFromTheMenuAndRewardsPayOneHundredEach) {
    fixture::LevelPlayer p(1);
    ASSERT_TRUE(p.loaded);
    World& w = p.world();
    EXPECT_EQ(press(w, "screens/menu/panels/singleplayer/play"), 1);
    for (int i = 0; i < 5; ++i) w.step(1.0f / 60);
    EXPECT_EQ(screens(w).state, uistate::ingame);
    EXPECT_TRUE(w.find("screens/ingame")->active_self());
    EXPECT_TRUE(w.find("touch_controls")->get<plat::Canvas>()->enabled());
    ASSERT_NE(ui_ingame::instance.get(), nullptr);
    g_mang* gm = g_mang::instance();
    const int before = gm->coins;
    ui_ingame::instance->getrewarded();
    ui_ingame::instance->getrewarded();
    EXPECT_EQ(gm->coins, before + 200);
    // The way out of the game goes through the leave screen.
    EXPECT_EQ(press(w, "screens/ingame/exit"), 1);
    EXPECT_EQ(screens(w).state, uistate::strict_exit);
    EXPECT_EQ(press(w, "screens/strict_exit/stay"), 1);
    EXPECT_EQ(screens(w).state, uistate::ingame);
}

TEST(LevelScreens, CreatingARoomWithoutAServerComesBackToTheMenu) {
    fixture::LevelPlayer p(1);
    ASSERT_TRUE(p.loaded);
    World& w = p.world();
    EXPECT_EQ(press(w, "screens/menu/tab multiplayer"), 1);
    EXPECT_TRUE(w.find("screens/menu/panels/multiplayer")->active_self());
    EXPECT_EQ(press(w, "screens/menu/panels/multiplayer/create"), 1);
    w.step(1.0f / 60);
    EXPECT_FALSE(w.find("loading")->active_self());
    EXPECT_TRUE(w.find("screens")->active_self());
    EXPECT_EQ(screens(w).state, uistate::menu);
    const auto& notes = w.find("announcements")->children();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->get<plat::Text>()->text, "there is no connection to the server");
}

TEST(LevelScreens, InARoomOfTwoEachSeesOneMarkerOnceLoaded) {
    // Both worlds are joined to this one hub, which is declared first so that it outlives them.
    plat::NetHub hub{5};
    World a{{1, "a"}}, b{{2, "b"}};
    for (World* w : {&a, &b}) ASSERT_TRUE(fixture::load_built_in_level(*w, {.hub = &hub, .connect = true}));
    auto frames = [&](int n) {
        // The worlds advance in turn, frame by frame, so neither runs ahead while they exchange
        // messages.
        for (int i = 0; i < n; ++i) a.step(1.0f / 60), b.step(1.0f / 60);
    };
    frames(5);
    press(a, "screens/menu/tab multiplayer");
    EXPECT_EQ(press(a, "screens/menu/panels/multiplayer/create"), 1);
    frames(5);
    {
        // Makes b the current world while it handles the message; the block ends the scope before
        // both worlds are stepped again.
        World::Scope scope(b);
        // The name has to match the room that a has just created, or b would have nothing to join.
        b.find("game_manager")->send("join_game", {std::string("Game 1")});
    }
    frames(40); // the pool prepares its copies meanwhile
    for (World* w : {&a, &b}) {
        World::Scope scope(*w);
        EXPECT_FALSE(w->find("loading")->active_self()) << w->name();
        EXPECT_TRUE(w->find("screens")->active_self()) << w->name();
        EXPECT_EQ(screens(*w).state, uistate::ingame) << w->name();
        // The instance is looked up without naming a world, so it depends on the scope opened at
        // the top of this loop.
        const auto& markers = ui_ingame::instance->players_alive;
        EXPECT_TRUE(markers[0]->active_self()) << w->name();
        EXPECT_FALSE(markers[1]->active_self()) << w->name();
    }
}
