// The camera inside the rig: shakes on shots and is pulled in when the rig is inside geometry,
// both by moving the camera in the rig's local space; the pull-in rests in first person.
#pragma once

#include "platform/core/component.h"

class cam_col : public plat::Component {
public:
    static inline plat::Instance<cam_col> ins;

    plat::Ref<plat::SceneObject> camTransform; // configured: the object moved (the camera)
    float shakeDuration = 0;                   // configured; shake time left, restored after a shake
    float originalShakeDuration = 0;           // how long one shake lasts
    float shakeAmount = 0.7f;
    float decreaseFactor = 1.0f;
    float fast = 0; // configured: easing rate of the camera's local position, per second
    bool shaketrue = false;
    bool use_collision = false;       // configured
    int collision_layers = 0;         // configured: layer mask of blocking geometry
    plat::Vec3 offset_from_collision; // configured; the pull-in changes its z
    plat::Vec3 result_shake;

    void describe(plat::Fields& f) override;
    // The shake length is taken once: a re-enable in the middle of a shake would take the time
    // left instead and shorten every later shake.
    void on_create() override;
    void on_update() override;

    void shakecamera() { shaketrue = true; }
};
