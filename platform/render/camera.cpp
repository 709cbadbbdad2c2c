#include "platform/render/camera.h"

#include "platform/core/registry.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/render/screen.h"

#include <algorithm>
#include <cmath>

PLAT_COMPONENT_IN(plat, Camera)
PLAT_COMPONENT_IN(plat, Renderer)

namespace plat {

namespace {
// Depths nearer than this are taken as this, so a point in the camera's plane stays finite.
constexpr float min_depth = 1e-6f;

float tan_half_fov(float fov) {
    // A NaN or infinite angle becomes 60; the clamp keeps tan away from 0 and from its pole at 90
    // degrees.
    const float f = std::isfinite(fov) ? std::clamp(fov, 1.0f, 179.0f) : 60.0f;
    return std::tan(f * 0.5f * deg2rad);
}
} // namespace

Camera* Camera::main() {
    World* w = World::current();
    return w ? w->service<Screen>().main_camera() : nullptr;
}

void Camera::on_enable() {
    if (Screen* s = world().find_service<Screen>()) s->camera_enabled();
}

float Camera::aspect() const {
    const Screen& s = world().service<Screen>();
    return static_cast<float>(s.width()) / static_cast<float>(s.height());
}

// With a 90 degree view, a point 1 up at depth 2 gives y = 0.5 + 0.5 * 1 / 2 = 0.75. Behind the
// camera x and y come out mirrored, so look at the sign of z first.
Vec3 Camera::world_to_viewport(Vec3 p) const {
    const SceneObject& o = object();
    const Vec3 v = o.rotation().inverse().rotate(p - o.position());
    const float th = tan_half_fov(field_of_view);
    float z = v.z;
    // copysign keeps the side of the plane; the returned z is the depth before this floor.
    if (std::fabs(z) < min_depth) z = std::copysign(min_depth, z);
    return {0.5f + 0.5f * v.x / (z * th * aspect()), 0.5f + 0.5f * v.y / (z * th), v.z};
}

Vec3 Camera::world_to_screen(Vec3 p) const {
    const Screen& s = world().service<Screen>();
    const Vec3 v = world_to_viewport(p);
    return {v.x * static_cast<float>(s.width()), v.y * static_cast<float>(s.height()), v.z};
}

Vec3 Camera::viewport_to_world(Vec3 vp) const {
    const SceneObject& o = object();
    const float th = tan_half_fov(field_of_view);
    const Vec3 local{(vp.x * 2 - 1) * th * aspect() * vp.z, (vp.y * 2 - 1) * th * vp.z, vp.z};
    return o.position() + o.rotation().rotate(local);
}

CameraRay Camera::viewport_ray(Vec3 vp) const {
    const SceneObject& o = object();
    const float th = tan_half_fov(field_of_view);
    // Depth 1 will do for any point, since normalizing drops the length.
    const Vec3 local{(vp.x * 2 - 1) * th * aspect(), (vp.y * 2 - 1) * th, 1};
    return {o.position(), o.rotation().rotate(local).normalized()};
}

CameraRay Camera::screen_ray(Vec3 sp) const {
    const Screen& s = world().service<Screen>();
    return viewport_ray({sp.x / static_cast<float>(s.width()), sp.y / static_cast<float>(s.height()), 0});
}

} // namespace plat
