/*
 * Moves the camera within its rig by easing its local position towards a shake offset plus a
 * collision offset. Each update settles the collision offset first, then the shake, and applies
 * both in one step at the end. A shake starts when shaketrue is set and ends by itself.
 */
#include "player/cam_col.h"

#include "platform/core/world.h"
#include "platform/physics/physics.h"
#include "player/p_cam.h"
#include "player/p_camv2.h"

#include <algorithm>

PLAT_COMPONENT(cam_col)

void cam_col::describe(plat::Fields& f) {
    f("camTransform", camTransform)("shakeDuration", shakeDuration)("shakeAmount", shakeAmount);
    f("decreaseFactor", decreaseFactor)("fast", fast)("use_collision", use_collision);
    f("collision_layers", collision_layers)("offset_from_collision", offset_from_collision);
}

void cam_col::on_create() {
    ins = this;
    originalShakeDuration = shakeDuration;
}

void cam_col::on_update() {
    const float dt = world().dt();
    if (use_collision) {
        plat::Physics& physics = world().service<plat::Physics>();
        const auto mask = static_cast<plat::LayerMask>(collision_layers);
        const plat::SceneObject* parent = object().parent();
        const plat::Vec3 rig = parent ? parent->position() : object().position();
        const p_cam* view = main_p_cam();
        if (view && view->isfps) {
            // At the eyes nothing is in the way, and walls near the player would push the view out.
            offset_from_collision.z = 0;
        } else if (physics.check_sphere(rig, 2, mask)) {
            // The pull-in grows by 2 per update, not per second, while both the rig and this
            // object are near geometry: 0, 2, 4, 6. Once this object is clear it holds its value,
            // and it returns to 0 only when the rig is clear.
            if (physics.check_sphere(object().position(), 2, mask) && offset_from_collision.z < 6)
                offset_from_collision.z += 2;
        } else {
            offset_from_collision.z = 0;
        }
        // Never past the player it frames: it stops just short of the rig's orbit distance.
        if (const p_camv2* orbit = parent ? parent->get<p_camv2>() : nullptr)
            offset_from_collision.z =
                std::min(offset_from_collision.z, std::max(0.0f, orbit->offset.z - 0.3f));
    }
    // A new random offset is drawn each update while time is left. The update after it runs out
    // clears the offset and restores the duration for the next shake.
    if (shaketrue) {
        if (shakeDuration > 0) {
            result_shake = world().random().inside_unit_sphere() * shakeAmount;
            shakeDuration -= dt * decreaseFactor;
        } else {
            result_shake = {};
            shaketrue = false;
            shakeDuration = originalShakeDuration;
        }
    }
    // With fast = 10 and dt = 0.02 the camera covers 20% of the remaining distance; with fast = 0
    // it does not move.
    if (plat::SceneObject* cam = camTransform.get())
        cam->local_position =
            plat::lerp(cam->local_position, result_shake + offset_from_collision, dt * fast);
}
