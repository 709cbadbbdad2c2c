// The desktop's keyboard, mouse and gamepad as the game reads them through both input layers.
#include "platform/core/world.h"
#include "platform/input/desktop_controls.h"
#include "platform/input/input.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
// Feeds raw key, mouse and pad events to DesktopControls and checks what Input reports one world
// step later. A test raises its events first and then calls frame(), which feeds the controls
// before it steps the world, so the next read is what the game would get in that frame. The touch
// and native layers have to agree, and both() checks that on each axis it reads. Held keys and
// sticks stay held across frames until they are released, but each test gets a fresh fixture.
struct Desktop : ::testing::Test {
    World world;
    Input& input = world.service<Input>();
    DesktopControls controls;
    void frame(bool look = true) {
        controls.feed(input, look, 1.0f / 60);
        world.step(1.0f / 60);
    }
    // The check is non-fatal, so a mismatch is reported with the axis name and the test goes on
    // with the touch value.
    float both(const char* axis) {
        EXPECT_FLOAT_EQ(input.touch().axis_raw(axis), input.native().axis_raw(axis)) << axis;
        return input.touch().axis_raw(axis);
    }
};
} // namespace

TEST_F(Desktop, KeysAndTheLeftStickMakeTheMoveAxes) {
    using A = DesktopControls::PadAxis;
    const struct {
        const char* what;
        std::vector<int> keys;
        float stick_x, stick_y; // SDL's y points down
        float h, v;
    } cases[] = {
        {"W forward", {key::w}, 0, 0, 0, 1},
        {"A and S", {key::a, key::s}, 0, 0, -1, -1},
        {"opposite keys cancel", {key::a, key::d}, 0, 0, 0, 0},
        {"arrows", {key::right, key::up}, 0, 0, 1, 1},
        {"stick up and right", {}, 1, -1, 1, 1},
        {"inside the dead zone", {}, 0.1f, -0.15f, 0, 0},
        {"stick and key do not pass full", {key::d}, 1, 0, 1, 0},
    };
    for (const auto& c : cases) {
        for (int k : c.keys) controls.key(input, k, true);
        // The pad's y is turned round on the way: a stick pushed up gives -1 and must come out as
        // Vertical 1. In the last row key and stick would add up to 2, and the result is held at
        // 1.
        controls.pad_axis(input, A::left_x, c.stick_x);
        controls.pad_axis(input, A::left_y, c.stick_y);
        frame();
        EXPECT_FLOAT_EQ(both("Horizontal"), c.h) << c.what;
        EXPECT_FLOAT_EQ(both("Vertical"), c.v) << c.what;
        // The rows share one fixture. Without this, W from the first row would still be down in
        // the second and cancel S, giving Vertical 0 instead of -1. It also has to centre the
        // sticks, since nothing else does so before the zero check.
        controls.release_all(input);
        frame();
        EXPECT_FLOAT_EQ(both("Horizontal"), 0) << c.what << ": released";
    }
}

TEST_F(Desktop, TheMouseAndRightStickSteerTheViewOnlyWhileLooking) {
    controls.mouse_motion(10, -20); // right and up
    frame(true);
    EXPECT_FLOAT_EQ(both("Mouse X"), 10 * controls.mouse_scale);
    EXPECT_FLOAT_EQ(both("Mouse Y"), 20 * controls.mouse_scale);
    frame(true);
    EXPECT_FLOAT_EQ(both("Mouse X"), 0) << "motion counts for one frame";

    controls.mouse_motion(50, 50);
    frame(false); // the cursor is free: moving it aims nothing
    EXPECT_FLOAT_EQ(both("Mouse X"), 0);
    EXPECT_FLOAT_EQ(both("Mouse Y"), 0);

    controls.pad_axis(input, DesktopControls::PadAxis::right_x, -1);
    frame(true);
    // Only the sign is checked, because the amount depends on the stick's turn rate.
    EXPECT_LT(both("Mouse X"), 0);
    frame(true);
    EXPECT_LT(both("Mouse X"), 0) << "a held stick keeps turning";

    controls.touch_look(30, 0); // the mobile look pad steers with a free cursor too
    frame(false);
    // The right stick is still held at -1 here, so an exact 30 * mouse_scale also shows that it
    // adds nothing while look is false.
    EXPECT_FLOAT_EQ(both("Mouse X"), 30 * controls.mouse_scale);
}

TEST_F(Desktop, KeysButtonsAndTriggersReachBothLayers) {
    using B = DesktopControls::PadButton;
    controls.key(input, key::left_alt, true);
    controls.mouse_button(input, 1, true);
    controls.pad_button(input, B::x, true); // reload
    controls.pad_axis(input, DesktopControls::PadAxis::right_trigger, 0.9f);
    frame();
    for (InputDevice* d : {&input.touch(), &input.native()}) {
        EXPECT_TRUE(d->key(key::left_alt));
        EXPECT_TRUE(d->key_down(key::r));
        EXPECT_TRUE(d->button_down(0)) << "the right trigger fires";
        EXPECT_TRUE(d->button(1));
    }
    // The trigger presses at 0.9, stays pressed at 0.4 and lets go at 0.1, so a value wavering
    // around one threshold cannot fire repeatedly.
    controls.pad_axis(input, DesktopControls::PadAxis::right_trigger, 0.4f); // within the hysteresis
    frame();
    EXPECT_TRUE(input.touch().button(0));
    controls.pad_axis(input, DesktopControls::PadAxis::right_trigger, 0.1f);
    controls.key(input, key::left_alt, true); // a key repeat is no second press
    frame();
    EXPECT_TRUE(input.touch().button_up(0));
    EXPECT_FALSE(input.touch().key_down(key::left_alt));
    controls.release_all(input); // focus lost
    frame();
    EXPECT_FALSE(input.native().key(key::left_alt));
    EXPECT_FALSE(input.native().button(1));
}
