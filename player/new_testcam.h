// A mouse-driven orbit camera around a fixed target, for test scenes.
#pragma once

#include "platform/core/component.h"

class new_testcam : public plat::Component {
public:
    bool lockCursor = false;             // configured: lock and hide the cursor when first active
    float mouseSensitivity = 10;         // configured
    plat::Ref<plat::SceneObject> target; // configured: the point orbited
    float dstFromTarget = 2;             // configured
    plat::Vec2 pitchMinMax{-40, 85};     // configured: degrees
    float rotationSmoothTime = 0.12f;    // configured: seconds

    float yaw = 0, pitch = 0;
    plat::Vec3 currentRotation;
    plat::Vec3 rotationSmoothVelocity;

    void describe(plat::Fields& f) override;
    void on_start() override;
    void on_late_update() override;

private:
    bool warned_target_ = false;
};
