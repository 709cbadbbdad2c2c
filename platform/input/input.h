// Input, per world, in two layers read apart:
//   touch()  the touch input layer: the on-screen sticks and buttons, reported as raw axes
//            ("Horizontal", "Vertical", "Mouse X", "Mouse Y"), keys and pointer buttons;
//   native() the platform's own keyboard, mouse buttons and smoothed axes.
// Both have the same shape. Whatever feeds them (a test, a bot, the desktop window's events) calls
// the feeding side between frames; at the start of each frame the Input service latches what was
// fed, so a press is seen as "down" in exactly one frame and a tap that came and went between two
// frames is still seen.
#pragma once

#include "platform/core/service.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace plat {

class Log;

// Key codes: printable keys are their lower-case ASCII codes; the rest are named here.
namespace key {
inline constexpr int backspace = 8, tab = 9, enter = 13, escape = 27, space = 32;
inline constexpr int a = 'a', b = 'b', c = 'c', d = 'd', e = 'e', f = 'f', g = 'g', h = 'h', i = 'i', j = 'j',
                     k = 'k', l = 'l', m = 'm', n = 'n', o = 'o', p = 'p', q = 'q', r = 'r', s = 's', t = 't',
                     u = 'u', v = 'v', w = 'w', x = 'x', y = 'y', z = 'z';
inline constexpr int left_shift = 256, right_shift = 257, left_ctrl = 258, right_ctrl = 259, left_alt = 260,
                     right_alt = 261, up = 262, down = 263, left = 264, right = 265,
                     f1 = 266;    // f1 .. f1 + 11
inline constexpr int count = 512; // codes are 0 .. count - 1
} // namespace key

// The code for a key name ("q", "space", "tab", "left alt", "return", "f5"; any case), -1 if none.
[[nodiscard]] int key_code(std::string_view name);
// The name of a key code ("left alt"), or "" for a code without one.
[[nodiscard]] std::string key_name(int code);

class InputDevice {
public:
    static constexpr int button_count = 8; // pointer buttons 0 (primary), 1 (secondary), 2 ...

    // Log lines go to `log` (the owning world's).
    InputDevice(std::string label, Log& log);

    // Reading, during a frame. Unknown names and codes out of range are logged once and read as 0.
    [[nodiscard]] float axis_raw(std::string_view name) const;
    [[nodiscard]] float axis(std::string_view name) const; // smoothed
    [[nodiscard]] bool key(int code) const;                // held
    [[nodiscard]] bool key_down(int code) const;           // pressed this frame
    [[nodiscard]] bool key_up(int code) const;             // released this frame
    [[nodiscard]] bool key(std::string_view name) const;
    [[nodiscard]] bool key_down(std::string_view name) const;
    [[nodiscard]] bool key_up(std::string_view name) const;
    [[nodiscard]] bool button(int index) const;
    [[nodiscard]] bool button_down(int index) const;
    [[nodiscard]] bool button_up(int index) const;

    // Feeding, between frames. An axis keeps its set value until changed; deltas (mouse motion)
    // count for the next frame only, on top of it. Values that are not finite are dropped.
    void set_axis(std::string_view name, float value);
    void add_axis_delta(std::string_view name, float delta);
    void press_key(int code);
    void release_key(int code);
    void tap_key(int code) { press_key(code), release_key(code); }
    void press_button(int index);
    void release_button(int index);
    void tap_button(int index) { press_button(index), release_button(index); }
    void release_all(); // keys, buttons and axes back to rest

    // Smoothing of axis(): moves toward the raw value at `sensitivity` units per second, back to 0
    // at `gravity`, snapping through 0 on a reversal. smooth false passes the raw value through
    // (the default for the mouse axes).
    void set_smoothing(std::string_view name, float sensitivity, float gravity, bool smooth = true);

    // Start of a frame: what was fed becomes what is read. dt: real seconds since the last frame.
    void latch(float dt);

private:
    struct Axis {
        float level = 0, pending = 0; // fed
        float raw = 0, smoothed = 0;  // read
        float sensitivity = 3, gravity = 3;
        bool smooth = true;
    };
    enum : uint8_t {
        level_bit = 1,
        pressed_bit = 2,
        released_bit = 4,
        held_bit = 8,
        down_bit = 16,
        up_bit = 32
    };
    Axis& axis_slot(std::string_view name);
    const Axis* find_axis(std::string_view name) const;
    int code_of(std::string_view name) const;
    bool key_bit(int code, uint8_t bit) const;
    bool button_bit(int index, uint8_t bit) const;
    void feed_key(int code, bool down);
    void feed_button(int index, bool down);
    void warn(const std::string& what) const;

    std::string label_;
    Log* log_;
    std::map<std::string, Axis, std::less<>> axes_;
    std::array<uint8_t, key::count> keys_{};
    std::array<uint8_t, button_count> buttons_{};
    mutable std::set<std::string, std::less<>> warned_;
};

class Input : public Service {
public:
    explicit Input(World& w);

    [[nodiscard]] InputDevice& touch() { return touch_; }
    [[nodiscard]] InputDevice& native() { return native_; }

    // Called at the start of every frame, before latching: a bot or a recorded script can feed
    // that frame's input from here. Empty to stop.
    using Source = std::function<void(Input&)>;
    void set_source(Source s) { source_ = std::move(s); }
    // While held, both layers read as at rest every frame: the player's input is ignored.
    void hold(bool on) { held_ = on; }
    [[nodiscard]] bool held() const { return held_; }

private:
    void frame_begin() override;

    InputDevice touch_;
    InputDevice native_;
    Source source_;
    bool held_ = false;
};

} // namespace plat
