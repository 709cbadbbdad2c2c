/*
 * Turns look input into a smoothed orbit around an aim point and blends distance and field of view
 * toward the running or default values. The late update rotates the camera and places it in third
 * person, while on_update() places it in first person from the y, distance and height the last
 * late update left. Both return at once without a live followed player, yet change_mode() and
 * force_rotation() still work then through the local player's anchors. force_rotation() turns
 * nothing itself: it leaves goalx and lerpjob for p_camv2 to act on.
 */
#include "player/p_cam.h"

#include "flow/g_mang.h"
#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "player/cam_col.h"
#include "player/p_camv2.h"
#include "player/p_pointer.h"
#include "world/p_coll_interact.h"

#include <algorithm>
#include <cmath>

PLAT_COMPONENT(p_cam)

using plat::SceneObject;
using plat::Vec3;

void p_cam::describe(plat::Fields& f) {
    f("player", player)("aimpoint", aimpoint)("crosshair", crosshair)("sec_cam", sec_cam);
    f("Cam_anim", Cam_anim)("sensitivity", sensitivity)("pitchMinMax", pitchMinMax);
    f("rotationSmoothTime", rotationSmoothTime)("def_distance", def_distance)("def_height", def_height);
    f("run_distance", run_distance)("collide_distance", collide_distance);
    f("fps_distance", fps_distance)("fps_height", fps_height)("tps_distance", tps_distance);
    f("tps_height", tps_height)("fps_cameraY_factor", fps_cameraY_factor)("FOV", FOV);
    f("running_FOV", running_FOV)("running", running)("smooth_transition", smooth_transition);
    f("extracam", extracam)("rotate_player", rotate_player)("force_rot_offset", force_rot_offset);
}

void p_cam::operations(plat::Ops<p_cam>& o) {
    o("change_mode", &p_cam::change_mode)("toggle_mode", &p_cam::toggle_mode)("shake", &p_cam::shake);
    o("recoil", &p_cam::recoil);
}

namespace {

// The player's anchors; null when the player has none.
p_pointer* pointer_of(const SceneObject& player) {
    if (p_pointer* p = player.get<p_pointer>()) return p;
    return player.get_in_children<p_pointer>();
}

} // namespace

SceneObject* p_cam::followed() const {
    SceneObject* p = player.get();
    return p && !p->is_destroyed() ? p : nullptr;
}

const p_pointer* p_cam::anchors() const {
    // A destroyed followed player counts as unset, so the local player's anchors are used then
    // too.
    const SceneObject* who = followed();
    if (!who) {
        const g_mang* gm = g_mang::instance();
        who = gm ? gm->player.get() : nullptr;
    }
    return who && !who->is_destroyed() ? pointer_of(*who) : nullptr;
}

p_cam* main_p_cam() {
    plat::Camera* cam = plat::Camera::main();
    return cam ? cam->get<p_cam>() : nullptr;
}

SceneObject* p_cam::orbited() {
    SceneObject* a = aimpoint.get();
    if (a && !a->is_destroyed()) {
        warned_aimpoint_ = false;
        return a;
    }
    if (!warned_aimpoint_) plat::log("p_cam on " + object().name + ": no aim point to orbit");
    // Keeps a missing aim point to one log message until a live one has been seen again.
    warned_aimpoint_ = true;
    return nullptr;
}

void p_cam::on_update() {
    SceneObject* who = followed();
    if (!who) return;
    if (isfps) {
        if (const SceneObject* a = orbited()) {
            // This offset runs along the world axes, not the camera's. With distance 2, y 10 and
            // factor 0.05 it is 2 * 0.5 = 1 unit along world forward, plus height along world up,
            // both subtracted from the aim point.
            positiona =
                a->position() - (Vec3::forward() * distance * (y * fps_cameraY_factor) + Vec3::up() * height);
            object().set_position(positiona + extracam);
        }
    }
    if (plat::Animator* anim = Cam_anim.get()) anim->set_bool("running", running);
    lock_on_key(*who);
}

void p_cam::lock_on_key(SceneObject& who) {
    if (!world().service<plat::Input>().native().key('e')) return;
    const p_items* items = who.get<p_items>();
    const p_coll_interact* near = items ? items->enemy_detector.get() : nullptr;
    if (!near) return;
    // The first enemy that still exists: the list keeps handles to zombies that have died since.
    for (const auto& enemy : near->enemies_inrange) {
        SceneObject* e = enemy.get();
        if (e && !e->is_destroyed()) {
            force_rotation(e);
            return;
        }
    }
}

void p_cam::on_late_update() {
    SceneObject* who = followed();
    if (!who) return;
    const float dt = world().dt();
    // The clamp comes before this frame's input is added, so the next on_update() can read a y
    // outside the range: 44 with look_y -3 becomes 47, and is cut to 45 in the next late update.
    y = p_camv2::ClampAngle(y);
    const plat::InputDevice& touch = world().service<plat::Input>().touch();
    const float look_x = touch.axis_raw("Mouse X") * sensitivity;
    const float look_y = touch.axis_raw("Mouse Y") * sensitivity;
    yaw += look_x;
    // Limits given the wrong way round still bound the pitch instead of passing it unchecked.
    const float lo = std::min(pitchMinMax.x, pitchMinMax.y), hi = std::max(pitchMinMax.x, pitchMinMax.y);
    pitch = std::clamp(pitch - look_y, lo, hi);
    y -= look_y;

    currentRotation =
        plat::smooth_damp(currentRotation, {pitch, yaw, 0}, rotationSmoothVelocity, rotationSmoothTime, dt);
    // Set before the third-person placement below, which reads forward() and up() from this
    // rotation.
    object().set_euler_angles(currentRotation);
    if (rotate_player) who->set_euler_angles({0, currentRotation.y, 0});

    if (height != def_height) height = plat::lerp_unclamped(height, def_height, 4 * dt);
    if (!isfps) {
        if (const SceneObject* a = orbited()) {
            // Distance 5 with collide_distance 1 puts the camera 4 units behind the aim point,
            // then raises it by height along its own up axis.
            positiona =
                a->position() - object().forward() * (distance - collide_distance) + object().up() * height;
            // Closes a fraction of the gap per frame: at dt 0.01 the factor is 0.8, so a fifth of
            // the gap remains.
            object().set_position(plat::lerp(object().position(), positiona, 80 * dt));
        }
    }

    const float blend = smooth_transition * dt;
    if (plat::Camera* cam = sec_cam.get())
        cam->field_of_view = plat::lerp(cam->field_of_view, running ? running_FOV : FOV, blend);
    // Blended after the placement above, so a new distance shows from the next frame.
    distance = plat::lerp(distance, running ? run_distance : def_distance, blend);
}

void p_cam::change_mode(bool fps) {
    isfps = fps;
    // Only the targets change here; height and distance ease toward them in the late update. They
    // are set before the anchor check, so the framing switches even when the aim point cannot.
    def_height = fps ? fps_height : tps_height;
    def_distance = fps ? fps_distance : tps_distance;
    const p_pointer* at = anchors();
    if (!at) {
        plat::log("p_cam on " + object().name + ": no player anchors; the aim point stays");
        return;
    }
    aimpoint = fps ? at->fps_target : at->tps_target;
}

void p_cam::force_rotation(SceneObject* target) {
    if (!target || target->is_destroyed()) {
        plat::log("p_cam: no target to turn toward");
        return;
    }
    const p_pointer* at = anchors();
    const SceneObject* from = at ? at->fps_target.get() : nullptr;
    if (!from) {
        plat::log("p_cam on " + object().name + ": no player aim point to turn from");
        return;
    }
    // Height stays in dir but only its yaw is kept. The check below compares a squared length, so
    // 1e-8 means less than 0.0001 units of horizontal separation.
    const Vec3 dir = target->position() + force_rot_offset - from->position();
    // Straight above or below (or on the aim point) there is no yaw to turn to.
    if (dir.x * dir.x + dir.z * dir.z < 1e-8f) return;
    goalx = plat::Quat::look_rotation(dir).to_euler().y;
    // p_camv2 clears this once its yaw is within 1 degree of goalx.
    lerpjob = true;
}

void p_cam::shake() {
    const plat::Camera* cam = sec_cam.get();
    cam_col* col = cam ? cam->object().get_in_parents<cam_col>() : nullptr;
    if (!col) {
        plat::log("p_cam on " + object().name + ": no cam_col to shake");
        return;
    }
    col->shakecamera();
}
