/*
 * Rebuilds the spine's rotation in each late update: the rest pose first, then, while armed and
 * strafing, a turn toward a point ahead and the eased base_rot. The camera tilt is written last,
 * so it enters goal_rot in the next frame.
 */
#include "player/p_lookat.h"

#include "items/p_equipment.h"
#include "platform/core/world.h"
#include "player/p_cam_mng.h"
#include "player/p_camv2.h"

#include <cmath>

PLAT_COMPONENT(p_lookat)

void p_lookat::describe(plat::Fields& f) {
    f("spine", spine)("updownoffset", updownoffset)("anim", anim)("default_reset", default_reset);
    f("speedd", speedd);
}

void p_lookat::on_create() {
    if (spine) rest_ = spine->local_rotation;
}

void p_lookat::on_late_update() {
    plat::SceneObject* bone = spine.get();
    if (!bone) return;
    // Undoes last frame's aim, so the early return below leaves the spine at rest.
    bone->local_rotation = rest_;
    const p_equipment* eq = get<p_equipment>();
    const bool armed = eq && eq->use_slot && eq->use_slot->name != "none_hands";
    if (!(anim && anim->get_bool("IsStrafing") && armed)) {
        base_rot = default_reset;
        return;
    }
    goal_rot = OFFSET + sensitive_offset;
    base_rot = plat::lerp(base_rot, goal_rot, world().dt() * speedd);
    // At 300 units the bone's own offset hardly matters: one unit sideways shifts the aim about
    // 0.2 degrees.
    bone->look_at(object().position() + object().forward() * 300);
    bone->local_rotation = bone->local_rotation * plat::Quat::euler(base_rot);
    if (object().tag != "Player") return;
    const p_cam_mng* rig = p_cam_mng::ins.get();
    const p_camv2* cam = rig ? rig->get<p_camv2>() : nullptr;
    if (!cam) return;
    // A zero divisor means no tilt: the pitch never reaches the spine, nor the replicated aim.
    if (updownoffset == 0 || !std::isfinite(cam->Y / updownoffset)) {
        if (!warned_)
            plat::log("p_lookat on " + object().name + ": updownoffset is 0, so the spine does not tilt");
        warned_ = true;
        sensitive_offset.x = 0;
        return;
    }
    // A pitch of 30 with updownoffset 3 tilts the spine by 10 degrees.
    sensitive_offset.x = cam->Y / updownoffset;
}
