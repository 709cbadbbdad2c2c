// The settings screen of the built-in level: its buttons switch the graphics quality and the label
// names the level the platform now uses.
#include "flow/ui_settings.h"
#include "platform/render/screen.h"
#include "platform/ui/widgets.h"
#include "tests/flow/menu_press.h"

#include <gtest/gtest.h>

using plat::World;

namespace {
const std::string& shown(World& w) {
    return w.find("screens/settings/level")->get<plat::Text>()->text;
}
} // namespace

TEST(Settings, EveryQualityLevelHasItsLabelAndTheLevelsAboveTheTableAreHigh) {
    struct Case {
        int level;
        const char* label;
    };
    for (const Case c :
         {Case{0, " Graphics : Very Low"}, Case{1, " Graphics : Low"}, Case{2, " Graphics : Medium"},
          Case{3, " Graphics : High"}, Case{5, " Graphics : High"}})
        EXPECT_STREQ(ui_settings::label(c.level), c.label) << c.level;
}

TEST(Settings, TheScreensButtonsSwitchTheQualityAndTheLabelFollows) {
    World w{{7, "player"}};
    World::Scope scope(w);
    ASSERT_TRUE(fixture::load_built_in_level(w));
    w.step(1.0f / 60);
    plat::Screen& screen = w.service<plat::Screen>();
    screen.set_quality_level(4);
    // The menu's settings panel leads to the settings screen, which names the level on showing.
    EXPECT_EQ(press(w, "screens/menu/tab settings"), 1);
    EXPECT_EQ(press(w, "screens/menu/panels/settings/graphics"), 1);
    EXPECT_EQ(shown(w), " Graphics : High");
    struct Case {
        const char* button;
        int level;
        const char* label;
    };
    for (const Case c : {Case{"very low", 0, " Graphics : Very Low"}, Case{"medium", 2, " Graphics : Medium"},
                         Case{"low", 1, " Graphics : Low"}, Case{"high", 3, " Graphics : High"}}) {
        EXPECT_EQ(press(w, std::string("screens/settings/") + c.button), 1);
        EXPECT_EQ(screen.quality_level(), c.level) << c.button;
        EXPECT_EQ(shown(w), c.label) << c.button;
    }
    // A level that is not a number changes nothing; one past the presets takes the highest.
    w.find("screens/settings")->send("changeto", {std::string("x")});
    EXPECT_EQ(screen.quality_level(), 3);
    EXPECT_TRUE(w.log().contains("\"x\" is not a quality level"));
    w.find("screens/settings")->get<ui_settings>()->changeto(9);
    EXPECT_EQ(screen.quality_level(), static_cast<int>(screen.quality_names().size()) - 1);
    EXPECT_EQ(shown(w), " Graphics : High");
}
