// The desktop's keyboard, mouse and gamepad as both input layers report them: every key and mouse
// button goes to the touch layer and to the native devices alike, so each reader finds what it
// expects; WASD, the arrows and the left stick make "Horizontal" and "Vertical"; mouse motion and
// the right stick make "Mouse X" and "Mouse Y" while the view is being steered (cursor locked, or
// the on-screen look pad in mobile mode). Gamepad buttons stand for keys (see the README's key map).
// Plain numbers in, no library: the window translates its events into these calls.
#pragma once

#include "platform/core/math.h"

#include <array>

namespace plat {

class Input;

class DesktopControls {
public:
    enum class PadAxis { left_x, left_y, right_x, right_y, left_trigger, right_trigger }; // y down
    enum class PadButton { a, b, x, y, back, start, left_shoulder, right_shoulder, dpad_up, dpad_down };

    float mouse_scale = 0.1f;    // axis units per pixel of mouse motion
    float stick_look_speed = 12; // axis units per second at full right-stick deflection
    float dead_zone = 0.2f;      // of the sticks

    // Between frames, as events arrive. Key codes are the input layer's (platform/input/input.h).
    void key(Input& in, int code, bool down);
    void mouse_button(Input& in, int index, bool down);
    void mouse_motion(float dx, float dy);            // pixels, y down
    void pad_axis(Input& in, PadAxis a, float value); // sticks -1..1, triggers 0..1
    void pad_button(Input& in, PadButton b, bool down);
    // The on-screen pads of mobile mode: the move stick (-1..1, y up) and a look drag (pixels).
    void touch_move(Vec2 stick) { touch_move_ = stick; }
    void touch_look(float dx, float dy) { touch_look_ = touch_look_ + Vec2{dx, -dy}; }

    // Once per frame before it is stepped: this frame's axes into both layers. `look`: mouse motion
    // and the right stick steer the view now.
    void feed(Input& in, bool look, float dt);
    // Focus lost or controller gone: every key, button and stick back to rest.
    void release_all(Input& in);

    // The key a gamepad button stands for, or a pointer button as -1 - index.
    [[nodiscard]] static int pad_button_key(PadButton b);

private:
    [[nodiscard]] float held(int code) const { return code >= 0 && code < 512 && keys_[code] ? 1.0f : 0.0f; }
    [[nodiscard]] float stick(PadAxis a) const;
    void press(Input& in, int code, bool down);

    std::array<bool, 512> keys_{};
    std::array<float, 6> pad_{};
    std::array<bool, 2> trigger_down_{};
    Vec2 mouse_;
    Vec2 touch_move_;
    Vec2 touch_look_;
};

} // namespace plat
