// The aim pose: after the animation, the spine turns so the upper body points along the character's
// facing, tilted by the held weapon's correction and the camera's pitch.
#pragma once

#include "platform/anim/animator.h"
#include "platform/core/component.h"

class p_lookat : public plat::Component {
public:
    plat::Ref<plat::SceneObject> spine; // configured: the bone turned
    plat::Vec3 OFFSET;                  // the held weapon's aim correction, degrees (set on equip)
    plat::Vec3 sensitive_offset;        // camera-pitch tilt; x written here for the local player
    float updownoffset = 0;             // configured: divides the camera pitch into spine tilt
    plat::Ref<plat::Animator> anim;     // configured: read for "IsStrafing"
    plat::Vec3 base_rot;                // the eased extra spine rotation
    plat::Vec3 goal_rot;                // OFFSET + sensitive_offset
    plat::Vec3 default_reset;           // configured: base_rot when not aiming
    float speedd = 2;                   // easing rate of base_rot, per second

    void describe(plat::Fields& f) override;
    void on_create() override;
    void on_late_update() override;

private:
    // Clips do not pose bones here: the spine's pose at creation stands for the animated pose.
    plat::Quat rest_;
    bool warned_ = false;
};
