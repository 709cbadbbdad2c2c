#include "player/p_camv2.h"

#include "flow/g_console.h"
#include "flow/g_currentgame.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/screen.h"
#include "player/p_cam.h"
#include "player/p_pointer.h"
#include "player/screen_state.h"

#include <algorithm>
#include <cmath>

PLAT_COMPONENT(p_camv2)

using plat::SceneObject;
using plat::Vec3;

void p_camv2::describe(plat::Fields& f) {
    f("sensitivity", sensitivity)("spec_offset", spec_offset)("spectating_choice", spectating_choice);
    f("game_start_pos", game_start_pos)("game_start_rot", game_start_rot);
    f("collision_distance", collision_distance);
}

float p_camv2::ClampAngle(float a) {
    if (a < -360) a += 360;
    if (a > 360) a -= 360;
    return std::clamp(a, -45.0f, 45.0f);
}

namespace {

SceneObject* local_player() {
    const g_mang* gm = g_mang::instance();
    SceneObject* p = gm ? gm->player.get() : nullptr;
    return p && !p->is_destroyed() ? p : nullptr;
}

} // namespace

void p_camv2::on_late_update() {
    switch (screen_state()) {
    case uistate::GetStarted:
        if (!local_player()) {
            object().set_position(game_start_pos);
            object().set_euler_angles(game_start_rot);
        }
        return;
    case uistate::Spectate:
        spectate();
        return;
    default:
        orbit();
        return;
    }
}

void p_camv2::spectate() {
    const float dt = world().dt();
    offset.z = plat::lerp(offset.z, distance - collision_distance, 8 * dt);
    const g_players_mng* players = g_players_mng::ins.get();
    // Too few players, a negative choice or a character that is gone: keep the last pose.
    if (!players || spectating_choice < 0 ||
        static_cast<size_t>(spectating_choice) >= players->active_players.size())
        return;
    const SceneObject* target = players->active_players[static_cast<size_t>(spectating_choice)].get();
    if (!target || target->is_destroyed()) return;
    const plat::Quat target_rot = target->rotation();
    object().set_position(target->position() - target_rot.rotate(spec_offset));
    const plat::Vec3 own = object().euler_angles();
    object().set_euler_angles({own.x, target->euler_angles().y, own.z});
}

void p_camv2::orbit() {
    const float dt = world().dt();
    recoil_factor = plat::lerp_unclamped(recoil_factor, 0, 2 * dt);
    const bool cursor_locked = world().service<plat::Screen>().cursor_locked();
    if ((cursor_locked || g_console::on(&g_console::mobile_mode)) && screen_state() == uistate::ingame) {
        const plat::InputDevice& touch = world().service<plat::Input>().touch();
        X += touch.axis_raw("Mouse X") * sensitivity;
        Y -= touch.axis_raw("Mouse Y") * sensitivity + recoil_factor;
    }
    SceneObject* player = local_player();
    if (!player) return;
    turn_to_lock(dt);
    aimpoint = player;
    rot = plat::Quat::euler(Y, X, 0);
    object().set_rotation(rot);
    // This frame's rotation keeps the unclamped pitch; the clamp shows from the next frame.
    Y = ClampAngle(Y);
    offset.y = -height;
    offset.z = plat::lerp(offset.z, distance - collision_distance, 8 * dt);
    object().set_position(pivot(*player) - rot.rotate(offset));
}

Vec3 p_camv2::pivot(const SceneObject& player) const {
    // In first person the view turns about the eyes, not about the feet.
    const p_cam* view = main_p_cam();
    if (!view || !view->isfps) return player.position();
    const p_pointer* anchors = player.get<p_pointer>();
    const SceneObject* eyes = anchors ? anchors->fps_target.get() : nullptr;
    return eyes ? eyes->position() : player.position();
}

void p_camv2::turn_to_lock(float dt) {
    p_cam* lock = main_p_cam();
    if (!lock || !lock->lerpjob) {
        lock_velocity_ = 0;
        return;
    }
    X = plat::smooth_damp_angle(X, lock->goalx, lock_velocity_, lock->rotationSmoothTime, dt);
    // Facing it: the request is done, and the look input has the yaw again.
    if (std::abs(plat::delta_angle(X, lock->goalx)) < 1) {
        lock->lerpjob = false;
        lock_velocity_ = 0;
    }
}
