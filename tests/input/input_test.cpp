// Scripted input, read back the way the game reads it: touch axes, keys and pointer buttons, and
// the platform's own keyboard and smoothed axes.
#include "platform/core/world.h"
#include "platform/input/input.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
// Scripts the touch and native devices of one Input service and checks what they return after a
// world step. Values set between steps become readable at the next one. Axis levels and held keys
// then last until changed, while presses, releases and mouse deltas show for a single frame. The
// two devices keep separate state. The world is declared first because the references below it are
// bound to its service in declaration order.
struct Controls : ::testing::Test {
    World world;
    Input& input = world.service<Input>();
    InputDevice& touch = input.touch();
    InputDevice& native = input.native();
    void frame(float dt = 1.0f / 60) { world.step(dt); }
};
} // namespace

TEST_F(Controls, AxesAndKeysReadBackByNameAndCode) {
    touch.set_axis("Horizontal", -0.5f);
    touch.set_axis("Vertical", 1);
    // Mouse motion is added as a delta rather than set as a level, which is why it reads 0 a frame
    // later while Vertical still reads 1.
    touch.add_axis_delta("Mouse X", 3);
    touch.press_key(key::space);
    frame();
    EXPECT_EQ(touch.axis_raw("Horizontal"), -0.5f);
    EXPECT_EQ(touch.axis_raw("Vertical"), 1);
    EXPECT_EQ(touch.axis_raw("Mouse X"), 3);
    EXPECT_TRUE(touch.key_down(key::space));
    EXPECT_TRUE(touch.key_down(32));
    EXPECT_TRUE(touch.key("space"));

    frame(); // still held: down only on the first frame; axes hold, mouse motion was one frame's
    EXPECT_FALSE(touch.key_down(key::space));
    EXPECT_TRUE(touch.key(key::space));
    EXPECT_EQ(touch.axis_raw("Vertical"), 1);
    EXPECT_EQ(touch.axis_raw("Mouse X"), 0);

    touch.release_key(key::space);
    frame();
    EXPECT_FALSE(touch.key(key::space));
    EXPECT_TRUE(touch.key_up(key::space));
    frame();
    EXPECT_FALSE(touch.key_up(key::space));
}

TEST_F(Controls, ATapBetweenFramesIsSeenForOneFrame) {
    // The press and the release both happen before the step, so comparing only the state at each
    // frame would miss them. The tap must still read as down for one whole frame.
    native.tap_key(key::c);
    touch.tap_button(0);
    frame();
    EXPECT_TRUE(native.key_down(99));
    EXPECT_TRUE(touch.button_down(0));
    EXPECT_TRUE(touch.button(0));
    frame();
    EXPECT_FALSE(native.key_down(99));
    EXPECT_FALSE(touch.button(0));
}

TEST_F(Controls, PointerButtonsHeldAndPressed) {
    touch.press_button(1);
    frame();
    // Button 1 went down a frame earlier, so it is held but no longer newly pressed when button 0
    // arrives.
    touch.press_button(0);
    frame();
    EXPECT_TRUE(touch.button(0) && touch.button(1));
    EXPECT_TRUE(touch.button_down(0));
    EXPECT_FALSE(touch.button_down(1));
    touch.press_button(1); // pressing a held button again is no new press
    frame();
    EXPECT_FALSE(touch.button_down(1));
}

TEST_F(Controls, TouchLayerAndPlatformKeyboardAreApart) {
    native.press_key(key::e);
    touch.press_key(key::left_alt);
    frame();
    EXPECT_TRUE(native.key(key::e));
    EXPECT_FALSE(touch.key(key::e));
    EXPECT_TRUE(touch.key("left alt"));
    EXPECT_FALSE(native.key(key::left_alt));
}

TEST_F(Controls, PlatformAxesAreSmoothed) {
    native.set_axis("Vertical", 1);
    native.add_axis_delta("Mouse Y", 2);
    // The smoothed value moves 3 units per second, so 0.1 s takes it from 0 to 0.3, while axis_raw
    // jumps straight to 1.
    frame(0.1f);
    EXPECT_FLOAT_EQ(native.axis("Vertical"), 0.3f) << "3 units per second toward the stick";
    EXPECT_EQ(native.axis_raw("Vertical"), 1);
    EXPECT_EQ(native.axis("Mouse Y"), 2) << "mouse motion is not smoothed";
    // Five more steps would carry 0.3 to 1.8; the value has to stop exactly at the target of 1.
    for (int i = 0; i < 5; ++i) frame(0.1f);
    EXPECT_EQ(native.axis("Vertical"), 1);
    native.set_axis("Vertical", -1); // a reversal snaps through zero
    // The old value of 1 is dropped to 0 before the step is taken, giving -0.3. Without the snap
    // it would still be 0.7.
    frame(0.1f);
    EXPECT_FLOAT_EQ(native.axis("Vertical"), -0.3f);
    native.set_axis("Vertical", 0);
    // Going back to rest does not snap: -0.3 moves by 3 * 0.05 and stands at -0.15.
    frame(0.05f);
    EXPECT_FLOAT_EQ(native.axis("Vertical"), -0.15f);
}

TEST_F(Controls, KeyNamesAndCodes) {
    // Names match whatever their case, but the spelling must be exact: "leftalt" without its
    // space, a function key past the known ones and an empty name give -1.
    const struct {
        const char* name;
        int code;
    } cases[] = {{"q", 'q'},
                 {"Q", 'q'},
                 {"space", 32},
                 {"Tab", key::tab},
                 {"left alt", key::left_alt},
                 {"r", 'r'},
                 {"p", 'p'},
                 {"e", 101},
                 {"c", 99},
                 {"f5", key::f1 + 4},
                 {"return", key::enter},
                 {"f13", -1},
                 {"leftalt", -1},
                 {"", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(key_code(c.name), c.code);
        if (c.code >= 0) {
            // The round trip compares codes, not names, because several names can share one code:
            // "Q" comes back as the name of 'q'.
            EXPECT_EQ(key_code(key_name(c.code)), c.code);
        }
    }
}

TEST_F(Controls, BadInputIsDroppedAndLoggedOnce) {
    touch.set_axis("Horizontal", 0.25f);
    // The bad value is dropped and the last good one, 0.25, stays in force.
    touch.set_axis("Horizontal", std::nanf(""));
    touch.press_key(9999);
    frame();
    EXPECT_EQ(touch.axis_raw("Horizontal"), 0.25f);
    // -1 is what key_code returns for an unknown name, so asking for it must be a plain false.
    EXPECT_FALSE(touch.key(-1));
    EXPECT_FALSE(touch.button(8));
    // The name is misspelt on purpose and read three times: each read gives 0, yet the log count
    // below must be 1, or a game polling a wrong name would fill the log each frame.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(touch.axis_raw("Horizonal"), 0);
    EXPECT_FALSE(touch.key("no such key"));
    EXPECT_TRUE(world.log().contains("touch input: axis Horizontal fed a value that is not a number"));
    EXPECT_TRUE(world.log().contains("fed key code 9999 is out of range"));
    EXPECT_EQ(world.log().count("no axis named Horizonal"), 1);
    EXPECT_TRUE(world.log().contains("no key named no such key"));
}

TEST_F(Controls, ABotFeedsEachFrameFromItsSource) {
    // The source runs inside the step, before the frame's values are read, and the clock already
    // stands at 1 on the first step. Vertical is therefore 1 in frames 1 and 2, and the tap in
    // frame 3 shows in that same frame.
    input.set_source([](Input& in) {
        const long f = in.world().clock().frame;
        in.touch().set_axis("Vertical", f <= 2 ? 1.0f : 0.0f);
        if (f == 3) in.touch().tap_key(key::r);
    });
    std::vector<float> vertical;
    std::vector<bool> reload;
    for (int i = 0; i < 4; ++i) {
        frame();
        vertical.push_back(touch.axis_raw("Vertical"));
        reload.push_back(touch.key_down(key::r));
    }
    EXPECT_EQ(vertical, (std::vector<float>{1, 1, 0, 0}));
    EXPECT_EQ(reload, (std::vector<bool>{false, false, true, false}));
}
