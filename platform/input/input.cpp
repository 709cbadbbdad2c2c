#include "platform/input/input.h"

#include "platform/core/log.h"
#include "platform/core/world.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace plat {

namespace {

struct NamedKey {
    const char* name;
    int code;
};
// Order matters for key_name(), which takes the first match: code 13 reads "return", though
// key_code() accepts "enter" as well.
constexpr NamedKey named_keys[] = {
    {"backspace", key::backspace},
    {"tab", key::tab},
    {"return", key::enter},
    {"enter", key::enter},
    {"escape", key::escape},
    {"space", key::space},
    {"left shift", key::left_shift},
    {"right shift", key::right_shift},
    {"left ctrl", key::left_ctrl},
    {"right ctrl", key::right_ctrl},
    {"left alt", key::left_alt},
    {"right alt", key::right_alt},
    {"up", key::up},
    {"down", key::down},
    {"left", key::left},
    {"right", key::right},
};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

const char* const touch_axes[] = {"Horizontal", "Vertical", "Mouse X", "Mouse Y"};

} // namespace

int key_code(std::string_view name) {
    const std::string n = lower(name);
    if (n.size() == 1) {
        const char ch = n[0];
        // A single space is not punctuation and yields -1; that key is found only as "space".
        if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
            std::ispunct(static_cast<unsigned char>(ch)))
            return ch;
        return -1;
    }
    for (const NamedKey& k : named_keys)
        if (n == k.name) return k.code;
    if (n.size() >= 2 && n[0] == 'f') {
        int v = 0;
        for (size_t i = 1; i < n.size(); ++i) {
            // The test on v stops long digit strings before they can overflow. The range check
            // below then turns away "f0" and "f13", while "f5" gives 266 + 4 = 270.
            if (!std::isdigit(static_cast<unsigned char>(n[i])) || v > 12) return -1;
            v = v * 10 + (n[i] - '0');
        }
        if (v >= 1 && v <= 12) return key::f1 + v - 1;
    }
    return -1;
}

std::string key_name(int code) {
    for (const NamedKey& k : named_keys)
        if (k.code == code) return k.name;
    if (code >= key::f1 && code < key::f1 + 12) {
        std::string n(1, 'f'); // appended, not "f" + ...: g++ 12 warns falsely on that at -O2
        n += std::to_string(code - key::f1 + 1);
        return n;
    }
    // Space was found in the table above. Upper-case codes come back unchanged: 65 gives "A",
    // although key_code("A") gives 97.
    if (code > 32 && code < 127) return std::string(1, static_cast<char>(code));
    return {};
}

// ---------------------------------------------------------------------------------------------

InputDevice::InputDevice(std::string label, Log& log) : label_(std::move(label)), log_(&log) {
    // Creates the usual axes up front, so reading one before it has been fed gives 0 without a
    // warning.
    for (const char* a : touch_axes) axes_[a];
    set_smoothing("Mouse X", 0, 0, false);
    set_smoothing("Mouse Y", 0, 0, false);
}

void InputDevice::warn(const std::string& what) const {
    // Keyed by the full text, so code that asks for the same bad name every frame writes one log
    // line. warned_ is mutable because the const reading methods end up here.
    if (warned_.contains(what)) return;
    warned_.insert(what);
    log_->write(label_ + ": " + what);
}

// The feeding side creates an axis on first use, whereas find_axis() on the reading side only
// warns; a mistyped name in a read therefore adds nothing to the map.
InputDevice::Axis& InputDevice::axis_slot(std::string_view name) {
    auto it = axes_.find(name);
    if (it == axes_.end()) it = axes_.emplace(std::string(name), Axis{}).first;
    return it->second;
}

const InputDevice::Axis* InputDevice::find_axis(std::string_view name) const {
    auto it = axes_.find(name);
    if (it != axes_.end()) return &it->second;
    warn("no axis named " + std::string(name));
    return nullptr;
}

float InputDevice::axis_raw(std::string_view name) const {
    const Axis* a = find_axis(name);
    return a ? a->raw : 0.0f;
}

float InputDevice::axis(std::string_view name) const {
    const Axis* a = find_axis(name);
    return a ? a->smoothed : 0.0f;
}

bool InputDevice::key_bit(int code, uint8_t bit) const {
    if (code < 0 || code >= key::count) {
        warn("no key with code " + std::to_string(code));
        return false;
    }
    return (keys_[static_cast<size_t>(code)] & bit) != 0;
}

bool InputDevice::button_bit(int index, uint8_t bit) const {
    if (index < 0 || index >= button_count) {
        warn("no pointer button " + std::to_string(index));
        return false;
    }
    return (buttons_[static_cast<size_t>(index)] & bit) != 0;
}

bool InputDevice::key(int code) const {
    return key_bit(code, held_bit);
}
bool InputDevice::key_down(int code) const {
    return key_bit(code, down_bit);
}
bool InputDevice::key_up(int code) const {
    return key_bit(code, up_bit);
}

int InputDevice::code_of(std::string_view name) const {
    const int c = key_code(name);
    if (c < 0) warn("no key named " + std::string(name));
    return c;
}

bool InputDevice::key(std::string_view name) const {
    const int c = code_of(name);
    // The test keeps -1 away from key(int), which would log a second warning for the same mistake.
    return c >= 0 && key(c);
}
bool InputDevice::key_down(std::string_view name) const {
    const int c = code_of(name);
    return c >= 0 && key_down(c);
}
bool InputDevice::key_up(std::string_view name) const {
    const int c = code_of(name);
    return c >= 0 && key_up(c);
}

bool InputDevice::button(int index) const {
    return button_bit(index, held_bit);
}
bool InputDevice::button_down(int index) const {
    return button_bit(index, down_bit);
}
bool InputDevice::button_up(int index) const {
    return button_bit(index, up_bit);
}

void InputDevice::set_axis(std::string_view name, float value) {
    if (!std::isfinite(value)) {
        warn("axis " + std::string(name) + " fed a value that is not a number: dropped");
        return;
    }
    // Replaces the level, which latch() reads again every frame until it is set anew.
    axis_slot(name).level = value;
}

void InputDevice::add_axis_delta(std::string_view name, float delta) {
    if (!std::isfinite(delta)) {
        warn("axis " + std::string(name) + " fed a value that is not a number: dropped");
        return;
    }
    // Several deltas between two frames add up; latch() uses the sum once and clears it.
    axis_slot(name).pending += delta;
}

// level_bit is the state right now, while pressed_bit and released_bit remember changes until
// latch(). A tap from rest goes 0, then 3 on the press (level and pressed), then 6 on the release
// (pressed and released), so the press is not lost. The bits that readers see are left alone.
void InputDevice::feed_key(int code, bool down) {
    if (code < 0 || code >= key::count) {
        warn("fed key code " + std::to_string(code) + " is out of range: dropped");
        return;
    }
    uint8_t& k = keys_[static_cast<size_t>(code)];
    if (down) {
        if (!(k & level_bit)) k |= pressed_bit; // key repeat is not a new press
        k |= level_bit;
    } else {
        // Releasing a key that is not down records nothing, so no false "up" follows.
        if (k & level_bit) k |= released_bit;
        k &= static_cast<uint8_t>(~level_bit);
    }
}

// The same bookkeeping as feed_key(), for pointer buttons.
void InputDevice::feed_button(int index, bool down) {
    if (index < 0 || index >= button_count) {
        warn("fed pointer button " + std::to_string(index) + " is out of range: dropped");
        return;
    }
    uint8_t& b = buttons_[static_cast<size_t>(index)];
    if (down) {
        if (!(b & level_bit)) b |= pressed_bit;
        b |= level_bit;
    } else {
        if (b & level_bit) b |= released_bit;
        b &= static_cast<uint8_t>(~level_bit);
    }
}

void InputDevice::press_key(int code) {
    feed_key(code, true);
}
void InputDevice::release_key(int code) {
    feed_key(code, false);
}
void InputDevice::press_button(int index) {
    feed_button(index, true);
}
void InputDevice::release_button(int index) {
    feed_button(index, false);
}

void InputDevice::release_all() {
    // Going through feed_key() rather than clearing the array lets held keys report "up" in the
    // next frame.
    for (int c = 0; c < key::count; ++c) feed_key(c, false);
    for (int b = 0; b < button_count; ++b) feed_button(b, false);
    // smoothed is not touched, so a smoothed axis glides back to 0 at its gravity over the coming
    // latches.
    for (auto& [n, a] : axes_) a.level = a.pending = 0;
}

void InputDevice::set_smoothing(std::string_view name, float sensitivity, float gravity, bool smooth) {
    Axis& a = axis_slot(name);
    // Negative or non-finite rates become 0, which keeps the step given to move_toward() from
    // being negative.
    a.sensitivity = std::isfinite(sensitivity) ? std::max(0.0f, sensitivity) : 0.0f;
    a.gravity = std::isfinite(gravity) ? std::max(0.0f, gravity) : 0.0f;
    a.smooth = smooth;
}

namespace {
void latch_bits(uint8_t& s, uint8_t level, uint8_t pressed, uint8_t released, uint8_t held, uint8_t down,
                uint8_t up) {
    // All three are read before s is overwritten. A tap (6) becomes 56, held, down and up in one
    // frame, and 0 at the next latch. A press that stays (3) becomes 25, then 9 while it is held;
    // letting go makes that 12, which latches to 32, "up" alone.
    const bool was_pressed = s & pressed, was_released = s & released, is_level = s & level;
    s = is_level ? level : 0;
    if (is_level || was_pressed) s |= held;
    if (was_pressed) s |= down;
    if (was_released) s |= up;
}

float move_toward(float v, float target, float step) {
    // Landing exactly on the target avoids overshooting and swinging around it.
    if (std::fabs(target - v) <= step) return target;
    return v + (target > v ? step : -step);
}
} // namespace

void InputDevice::latch(float dt) {
    // The negated comparison catches NaN as well as negative times. With 0 the smoothing pauses,
    // but keys, buttons and raw values are still latched.
    if (!(dt >= 0) || !std::isfinite(dt)) dt = 0;
    for (uint8_t& k : keys_) latch_bits(k, level_bit, pressed_bit, released_bit, held_bit, down_bit, up_bit);
    for (uint8_t& b : buttons_)
        latch_bits(b, level_bit, pressed_bit, released_bit, held_bit, down_bit, up_bit);
    for (auto& [n, a] : axes_) {
        a.raw = a.level + a.pending;
        a.pending = 0;
        if (!a.smooth) {
            a.smoothed = a.raw;
            continue;
        }
        // Only the smoothed value is limited to -1..1; raw keeps whatever was fed.
        const float target = std::clamp(a.raw, -1.0f, 1.0f);
        // On a reversal the old direction is dropped at once: going from 0.8 toward -1 with
        // sensitivity 3 and dt 0.1, this frame gives -0.3 rather than 0.5.
        if (target != 0 && a.smoothed != 0 && (target > 0) != (a.smoothed > 0)) a.smoothed = 0;
        // Gravity applies only when the target is exactly 0; a lesser push in the same direction
        // still moves at sensitivity.
        a.smoothed = move_toward(a.smoothed, target, (target == 0 ? a.gravity : a.sensitivity) * dt);
    }
}

// ---------------------------------------------------------------------------------------------

Input::Input(World& w) : Service(w), touch_("touch input", w.log()), native_("platform input", w.log()) {}

void Input::frame_begin() {
    if (source_) source_(*this);
    const float dt = world().clock().unscaled_dt;
    touch_.latch(dt);
    native_.latch(dt);
    if (held_) {
        touch_.release_all();
        native_.release_all();
    }
}

} // namespace plat
