/*
 * Sums mouse movement into yaw and pitch, eases the shown rotation toward them, then puts the
 * object behind the target along its own forward axis. Without a live target it still turns but
 * stays where it is.
 */
#include "player/new_testcam.h"

#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/screen.h"

#include <algorithm>

PLAT_COMPONENT(new_testcam)

void new_testcam::describe(plat::Fields& f) {
    f("lockCursor", lockCursor)("mouseSensitivity", mouseSensitivity)("target", target);
    f("dstFromTarget", dstFromTarget)("pitchMinMax", pitchMinMax)("rotationSmoothTime", rotationSmoothTime);
}

void new_testcam::on_start() {
    if (!lockCursor) return;
    plat::Screen& screen = world().service<plat::Screen>();
    screen.set_cursor_lock(plat::CursorLock::Locked);
    screen.set_cursor_visible(false);
}

void new_testcam::on_late_update() {
    const plat::InputDevice& mouse = world().service<plat::Input>().native();
    yaw += mouse.axis("Mouse X") * mouseSensitivity;
    // Limits given the wrong way round still bound the pitch instead of passing it unchecked.
    const float lo = std::min(pitchMinMax.x, pitchMinMax.y), hi = std::max(pitchMinMax.x, pitchMinMax.y);
    pitch = std::clamp(pitch - mouse.axis("Mouse Y") * mouseSensitivity, lo, hi);
    // yaw and pitch hold the unsmoothed goal; only currentRotation lags behind them.
    currentRotation = plat::smooth_damp(currentRotation, {pitch, yaw, 0}, rotationSmoothVelocity,
                                        rotationSmoothTime, world().dt());
    object().set_euler_angles(currentRotation);
    const plat::SceneObject* t = target.get();
    if (!t || t->is_destroyed()) {
        if (!warned_target_) plat::log("new_testcam on " + object().name + ": no target to orbit");
        // One log per loss of the target: the flag clears once a live one is back.
        warned_target_ = true;
        return;
    }
    warned_target_ = false;
    // Must follow set_euler_angles, because forward() has to reflect this frame's rotation.
    object().set_position(t->position() - object().forward() * dstFromTarget);
}
