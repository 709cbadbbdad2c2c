#include "platform/render/screen.h"

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"

#include <algorithm>

namespace plat {

Screen::Screen(World& w)
    : Service(w), quality_names_{"Very Low", "Low", "Medium", "High", "Very High", "Ultra"} {}

void Screen::set_size(int width, int height) {
    if (width < 1 || height < 1) {
        world().log().write("screen size " + std::to_string(width) + "x" + std::to_string(height) +
                            " ignored");
        return;
    }
    width_ = width;
    height_ = height;
}

void Screen::set_quality_names(std::vector<std::string> names) {
    if (names.empty()) {
        world().log().write("an empty list of quality presets ignored");
        return;
    }
    quality_names_ = std::move(names);
    // A shorter list can leave the old level past its end: level 4 with three new names becomes 2.
    quality_ = std::clamp(quality_, 0, static_cast<int>(quality_names_.size()) - 1);
}

void Screen::set_quality_level(int level) {
    // The list never becomes empty, so top is at least 0 and the clamp bounds stay in order.
    const int top = static_cast<int>(quality_names_.size()) - 1;
    const int l = std::clamp(level, 0, top);
    if (l != level)
        world().log().write("quality level " + std::to_string(level) + " is outside 0.." +
                            std::to_string(top) + ": using " + std::to_string(l));
    quality_ = l;
}

Camera* Screen::main_camera() const {
    if (Camera* c = main_.get(); c && c->active_and_enabled()) return c;
    const auto tagged = [](const Camera* c) { return c->object().tag == "MainCamera"; };
    if (Camera* c = found_.get(); c && c->active_and_enabled() && tagged(c)) return c;
    const long frame = world().clock().frame;
    if (none_in_frame_ == frame && none_after_ == cameras_enabled_) return nullptr;
    Camera* c = world().find_first<Camera>(tagged);
    found_ = Ref<Camera>(c);
    if (!c) {
        none_in_frame_ = frame;
        none_after_ = cameras_enabled_;
    }
    return c;
}

void Screen::set_main_camera(Camera* c) {
    main_ = Ref<Camera>(c);
}

} // namespace plat
