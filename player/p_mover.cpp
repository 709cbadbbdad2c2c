/*
 * Turns input into animator parameters, a facing and a controller move for the local character. On
 * the ground the clips' root motion does the walking, so MOVE_dir gets horizontal speed only in
 * the air, where gravity also builds up in its y. Each update picks one of three cases, at rest,
 * aiming or running freely, which sets strafing and the yaw to ease toward.
 */
#include "player/p_mover.h"

#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/character_controller.h"
#include "platform/render/camera.h"
#include "player/screen_state.h"

#include <cmath>

PLAT_COMPONENT(p_mover)

using plat::Vec3;

void p_mover::describe(plat::Fields& f) {
    f("anim", anim)("smooth", smooth)("rot_smooth", rot_smooth)("onair_speed", onair_speed);
    f("gravity", gravity)("DESIRED_MAG", DESIRED_MAG);
}

namespace {

float camera_yaw() {
    const plat::Camera* cam = plat::Camera::main();
    return cam ? cam->object().euler_angles().y : 0.0f;
}

} // namespace

void p_mover::on_update() {
    const bool local = is_local();
    // Only the local copy walks by its clips; the others are placed by replication.
    if (anim && anim->apply_root_motion != local) anim->apply_root_motion = local;
    if (!local) return;

    // Off the in-game screen the input reads as at rest: the character stops and stands, but it
    // still falls and lands.
    const bool playing = screen_state() == uistate::ingame;
    const float dt = world().dt();
    const plat::InputDevice& touch = world().service<plat::Input>().touch();
    const plat::InputDevice& native = world().service<plat::Input>().native();

    input = playing ? plat::Vec2{touch.axis_raw("Horizontal"), touch.axis_raw("Vertical")} : plat::Vec2{};
    // Reads strafing as the last frame left it, since this frame's value is chosen below.
    strafe_timer = strafing ? strafe_timer + dt : 0;
    if (anim && playing && touch.key_down(plat::key::space)) anim->set_trigger("roll");

    const float sqr = input.x * input.x + input.y * input.y;
    const bool aiming_button = playing && (touch.button(0) || touch.button(1));
    if (sqr == 0) {
        strafing = true;
        targetRot = camera_yaw();
        if (anim) {
            anim->set_float("InputHorizontal", 0, smooth, dt);
            anim->set_float("InputVertical", 0, smooth, dt);
        }
    } else if (aiming_button) {
        strafing = true;
        targetRot = camera_yaw();
        if (anim) {
            anim->set_float("InputHorizontal", input.x, smooth, dt);
            anim->set_float("InputVertical", input.y, smooth, dt);
        }
    } else {
        strafing = false;
        // Input (1, 0) gives 90 degrees; with the camera at yaw 30 the character turns to 120. The
        // factor converts radians to degrees.
        targetRot = std::atan2(input.x, input.y) * 57.29578f + camera_yaw();
        if (anim) anim->set_float("InputVertical", std::fabs(input.x) + std::fabs(input.y), smooth, dt);
    }

    // After more than 0.6 seconds of strafing the turn's smoothing time heads for 0.01, so the
    // facing follows the camera closely. It moves by the fraction dt per frame, so the change is
    // gradual.
    const float goal = strafe_timer > 0.6f ? 0.01f : rot_smooth;
    smooth_goal = plat::lerp_unclamped(smooth_goal, goal, dt);

    if (anim && playing && native.key_down(plat::key::c)) anim->set_trigger("jump");

    const float yaw = plat::smooth_damp_angle(object().euler_angles().y, targetRot, junk, smooth_goal, dt);
    object().set_euler_angles({0, yaw, 0});

    if (anim) anim->set_bool("IsStrafing", strafing);

    auto* cc = get<plat::CharacterController>();
    // Reflects the controller's state before this frame's move, which comes last.
    grounded = cc && cc->is_grounded();
    if (anim) anim->set_bool("IsGrounded", grounded);
    if (grounded) {
        // y is left alone, so the upward speed from execute_jump() survives a frame that still
        // counts as grounded.
        MOVE_dir.x = 0;
        MOVE_dir.z = 0;
    } else {
        onAirMoveMent();
    }
    if (cc) {
        cc->move(MOVE_dir * dt);
    } else if (!warned_) {
        warned_ = true;
        plat::log("p_mover on " + object().name + ": no character controller to move");
    }
}

void p_mover::onAirMoveMent() {
    const plat::InputDevice& native = world().service<plat::Input>().native();
    const bool playing = screen_state() == uistate::ingame;
    // The two axes are summed, so 0.3 and 0.2 together pass the threshold. The input's direction
    // is ignored: the character drifts along its facing at full onair_speed or not at all.
    const bool moving =
        playing && (std::fabs(native.axis("Vertical")) + std::fabs(native.axis("Horizontal"))) > 0.4f;
    const Vec3 fwd = object().forward();
    MOVE_dir.x = onair_speed * (moving ? 1.0f : 0.0f) * fwd.x;
    MOVE_dir.z = onair_speed * (moving ? 1.0f : 0.0f) * fwd.z;
    MOVE_dir.y -= gravity * world().dt();
}

void p_mover::execute_jump() {
    // Replaces the vertical speed instead of adding to it, so an earlier fall does not weaken the
    // jump.
    MOVE_dir.y = DESIRED_MAG;
}
