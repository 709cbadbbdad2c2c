/*
 * Turns keyboard, mouse, gamepad and on-screen pad input into the same keys, buttons and axes on
 * both devices of Input. Key and button changes are passed on as they arrive, while motion, drags
 * and stick positions are stored until feed() makes axes of them once per frame. Keyboard keys and
 * gamepad buttons share keys_, which filters out repeats. release_all() resets this stored state
 * together with the devices, since the two have to agree.
 */
#include "platform/input/desktop_controls.h"

#include "platform/input/input.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {
constexpr const char* axes[] = {"Horizontal", "Vertical", "Mouse X", "Mouse Y"};

template <class F> void both(Input& in, F f) {
    f(in.touch());
    f(in.native());
}
} // namespace

int DesktopControls::pad_button_key(PadButton b) {
    switch (b) {
    case PadButton::a:
        return key::space; // roll
    case PadButton::b:
        return key::c; // jump
    case PadButton::x:
        return key::r; // reload
    case PadButton::y:
        return key::e; // interact
    case PadButton::back:
        return key::tab; // scoreboard
    case PadButton::start:
        return key::escape;
    case PadButton::left_shoulder:
        return key::left_alt; // free the cursor
    case PadButton::right_shoulder:
        return key::q;
    case PadButton::dpad_up:
        return key::up;
    case PadButton::dpad_down:
        return key::down;
    }
    // press() ignores this value.
    return -1;
}

void DesktopControls::press(Input& in, int code, bool down) {
    if (code < 0 || code >= key::count) return;
    // Also drops a release for a key that is not down here.
    if (keys_[code] == down) return; // key repeat
    keys_[code] = down;
    both(in, [&](InputDevice& d) { down ? d.press_key(code) : d.release_key(code); });
}

void DesktopControls::key(Input& in, int code, bool down) {
    press(in, code, down);
}

void DesktopControls::mouse_button(Input& in, int index, bool down) {
    if (index < 0 || index >= InputDevice::button_count) return;
    both(in, [&](InputDevice& d) { down ? d.press_button(index) : d.release_button(index); });
}

void DesktopControls::mouse_motion(float dx, float dy) {
    // A single NaN would spoil the whole sum until the next feed().
    if (std::isfinite(dx) && std::isfinite(dy)) mouse_ = mouse_ + Vec2{dx, dy};
}

void DesktopControls::pad_axis(Input& in, PadAxis a, float value) {
    if (!std::isfinite(value)) return;
    const int i = static_cast<int>(a);
    pad_[static_cast<size_t>(i)] = std::clamp(value, -1.0f, 1.0f);
    if (a == PadAxis::left_trigger || a == PadAxis::right_trigger) {
        // The right trigger fires (pointer 0), the left aims (pointer 1); a little hysteresis.
        const int button = a == PadAxis::right_trigger ? 0 : 1;
        bool& down = trigger_down_[static_cast<size_t>(button)];
        // Two thresholds keep a trigger resting near one value from flickering: 0.6 presses,
        // falling to 0.4 still holds, and 0.3 releases.
        const bool now = down ? value > 0.3f : value > 0.5f;
        if (now != down) {
            down = now;
            mouse_button(in, button, now);
        }
    }
}

void DesktopControls::pad_button(Input& in, PadButton b, bool down) {
    press(in, pad_button_key(b), down);
}

float DesktopControls::stick(PadAxis a) const {
    const float v = pad_[static_cast<size_t>(a)];
    if (std::fabs(v) < dead_zone) return 0;
    // Rescaled so that movement starts from 0 at the edge of the dead zone: with 0.2, a deflection
    // of 0.6 gives 0.5 and 1 gives 1. dead_zone must stay below 1.
    return std::copysign((std::fabs(v) - dead_zone) / (1 - dead_zone), v);
}

void DesktopControls::feed(Input& in, bool look, float dt) {
    // Opposite keys cancel out. A key and the stick together can exceed 1, hence the clamp when
    // the axis is set.
    const float h = held(key::d) + held(key::right) - held(key::a) - held(key::left) +
                    stick(PadAxis::left_x) + touch_move_.x;
    const float v = held(key::w) + held(key::up) - held(key::s) - held(key::down) - stick(PadAxis::left_y) +
                    touch_move_.y;
    // A long stall turns the view by a quarter second of stick at most, which is 3 units at speed
    // 12.
    const float step = std::isfinite(dt) ? std::clamp(dt, 0.0f, 0.25f) : 0.0f;
    float mx = touch_look_.x * mouse_scale, my = touch_look_.y * mouse_scale;
    if (look) {
        // Mouse motion is already a distance and is not scaled by time; the stick gives a speed
        // and is.
        mx += mouse_.x * mouse_scale + stick(PadAxis::right_x) * stick_look_speed * step;
        my += -mouse_.y * mouse_scale - stick(PadAxis::right_y) * stick_look_speed * step;
    }
    // Cleared even when look is false, or motion made with a free cursor would swing the view
    // later. touch_move_ is a position and stays.
    mouse_ = {};
    touch_look_ = {};
    both(in, [&](InputDevice& d) {
        d.set_axis("Horizontal", std::clamp(h, -1.0f, 1.0f));
        d.set_axis("Vertical", std::clamp(v, -1.0f, 1.0f));
        // With the level at 0, the mouse axes carry this frame's delta alone.
        d.set_axis("Mouse X", 0);
        d.set_axis("Mouse Y", 0);
        d.add_axis_delta("Mouse X", mx);
        d.add_axis_delta("Mouse Y", my);
    });
}

void DesktopControls::release_all(Input& in) {
    // Without this, the next press of a key held until now would be taken for a repeat.
    keys_.fill(false);
    pad_.fill(0);
    trigger_down_.fill(false);
    mouse_ = touch_move_ = touch_look_ = {};
    both(in, [](InputDevice& d) { d.release_all(); });
    for (const char* a : axes) both(in, [&](InputDevice& d) { d.set_axis(a, 0); });
}

} // namespace plat
