// The screen of a world: its size in pixels, the cursor, the graphics quality presets, and which
// camera is the main one. Headless it is a 1280 x 720 screen; the desktop window sets the real size.
#pragma once

#include "platform/core/handle.h"
#include "platform/core/service.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class Camera;

enum class CursorLock : int32_t { None, Locked, Confined };

class Screen : public Service {
public:
    explicit Screen(World& w);

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    void set_size(int width, int height); // both at least 1, else logged and ignored

    [[nodiscard]] CursorLock cursor_lock() const { return cursor_lock_; }
    void set_cursor_lock(CursorLock l) { cursor_lock_ = l; }
    [[nodiscard]] bool cursor_locked() const { return cursor_lock_ == CursorLock::Locked; }
    [[nodiscard]] bool cursor_visible() const { return cursor_visible_; }
    void set_cursor_visible(bool on) { cursor_visible_ = on; }

    // Graphics quality: an index into the preset names, lowest first.
    [[nodiscard]] const std::vector<std::string>& quality_names() const { return quality_names_; }
    void set_quality_names(std::vector<std::string> names); // an empty list is logged and ignored
    [[nodiscard]] int quality_level() const { return quality_; }
    // Clamped into the presets (logged when it had to be).
    void set_quality_level(int level);

    // The camera set with set_main_camera while it exists and is enabled; otherwise the first
    // enabled camera in the scene whose object is tagged "MainCamera"; otherwise null. The one found
    // is kept until it is switched off, destroyed, loses the tag or another is set. A scene found
    // without one is not looked at again in the same frame unless a camera comes on meanwhile (a
    // camera already on that gets the tag counts from the next frame).
    [[nodiscard]] Camera* main_camera() const;
    void set_main_camera(Camera* c);
    void camera_enabled() { ++cameras_enabled_; } // by Camera

private:
    int width_ = 1280;
    int height_ = 720;
    CursorLock cursor_lock_ = CursorLock::None;
    bool cursor_visible_ = true;
    std::vector<std::string> quality_names_;
    int quality_ = 2;
    Ref<Camera> main_;
    mutable Ref<Camera> found_; // the tagged camera last found, so a frame's many asks skip the scan
    // The frame in which the scan found none, and how many cameras had come on by then: a scene
    // without a camera (a server's, a bench's) would otherwise be scanned at every sound played.
    mutable long none_in_frame_ = -1;
    mutable unsigned none_after_ = 0;
    unsigned cameras_enabled_ = 0;
};

} // namespace plat
