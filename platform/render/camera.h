// Cameras and projection.
//
// Viewport points: x, y in 0..1 across the view, origin at the bottom-left corner, y up; z is the
// depth in front of the camera in world units (negative behind it). Screen points are the same
// scaled to pixels of the Screen (so also origin bottom left, y up, z the depth): one convention for
// both, and UI rectangles share it. The overlay's rectangles are the exception (origin top left,
// y down; see platform/ui/overlay.h).
#pragma once

#include "platform/core/component.h"
#include "platform/core/fields.h"
#include "platform/core/math.h"

namespace plat {

// A ray from a camera: a point and a unit direction.
struct CameraRay {
    Vec3 origin;
    Vec3 direction = Vec3::forward();
    [[nodiscard]] Vec3 at(float distance) const { return origin + direction * distance; }
};

class Camera : public Component {
public:
    float field_of_view = 60; // vertical, degrees; kept within 1..179 when used
    float near_clip = 0.3f;
    float far_clip = 1000;

    void describe(Fields& f) override {
        f("field_of_view", field_of_view)("near_clip", near_clip)("far_clip", far_clip);
    }

    // The main camera of the current world (see Screen::main_camera), or null.
    [[nodiscard]] static Camera* main();
    // Tells the screen that a camera came on, so a scene it found none in is looked at again.
    void on_enable() override;

    // Width over height of the screen this camera draws to.
    [[nodiscard]] float aspect() const;
    [[nodiscard]] Vec3 world_to_viewport(Vec3 world_point) const;
    [[nodiscard]] Vec3 world_to_screen(Vec3 world_point) const;
    // The world point at a viewport point and depth (z).
    [[nodiscard]] Vec3 viewport_to_world(Vec3 viewport_point) const;
    // From the camera's position through a viewport point (x, y; any z is ignored).
    [[nodiscard]] CameraRay viewport_ray(Vec3 viewport_point) const;
    [[nodiscard]] CameraRay screen_ray(Vec3 screen_point) const;
};

// What a renderer shows is the desktop's business; the game switches renderers on and off and sets
// their material colour.
class Renderer : public Component {
public:
    Color color = Color::white();
    void describe(Fields& f) override { f("color", color); }
};

} // namespace plat
