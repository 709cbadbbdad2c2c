// The settings screen of the built-in level: its buttons switch the graphics quality and the label
// names the level the platform now uses.
#include "flow/ui_settings.h"
#include "platform/audio/audio.h"
#include "platform/prefs/prefs.h"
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

TEST(Settings, TheMasterVolumeIsSteppedStoredAndAppliedAndABadStoredValueReadsAsFull) {
    World w{{7, "player"}};
    World::Scope scope(w);
    plat::Prefs& prefs = w.service<plat::Prefs>();
    prefs.set_int("volume", 30);
    ASSERT_TRUE(fixture::load_built_in_level(w));
    w.step(1.0f / 60);
    plat::Audio& audio = w.service<plat::Audio>();
    EXPECT_FLOAT_EQ(audio.master_volume(), 0.3f) << "the stored volume applies from the start";

    EXPECT_EQ(press(w, "screens/menu/tab settings"), 1);
    EXPECT_EQ(press(w, "screens/menu/panels/settings/graphics"), 1);
    const auto volume_text = [&] { return w.find("screens/settings/volume")->get<plat::Text>()->text; };
    EXPECT_EQ(volume_text(), " Volume : 30");
    struct Case {
        const char* button;
        int presses, stored;
    };
    for (const Case c :
         {Case{"quieter", 2, 10}, Case{"quieter", 3, 0}, Case{"louder", 4, 40}, Case{"louder", 9, 100}}) {
        for (int i = 0; i < c.presses; ++i)
            EXPECT_EQ(press(w, std::string("screens/settings/") + c.button), 1);
        EXPECT_EQ(prefs.get_int("volume"), c.stored) << c.button;
        EXPECT_FLOAT_EQ(audio.master_volume(), static_cast<float>(c.stored) / 100) << c.button;
        EXPECT_EQ(volume_text(), " Volume : " + std::to_string(c.stored)) << c.button;
    }
    ui_settings& settings = *w.find("screens/settings")->get<ui_settings>();
    for (const int bad : {101, -1, 250}) {
        prefs.set_int("volume", bad);
        EXPECT_EQ(ui_settings::stored_volume(w), 100) << bad;
    }
    EXPECT_TRUE(w.log().contains("stored volume 250 is not 0..100"));
    prefs.set_int("volume", 250);
    settings.changevolume(-10); // from the default it reads, not from the bad value
    EXPECT_EQ(prefs.get_int("volume"), 90);
    w.find("screens/settings")->send("changevolume", {std::string("loud")});
    EXPECT_EQ(prefs.get_int("volume"), 90);
    EXPECT_TRUE(w.log().contains("\"loud\" is not a step"));
}
