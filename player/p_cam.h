// A camera component of the alternative cameras; the game manager holds one. Its behaviour comes
// with the cameras.
#pragma once

#include "platform/core/world.h"

class p_cam : public plat::Component {
public:
    static inline plat::Instance<p_cam> ins;
    plat::Ref<plat::SceneObject> crosshair; // configured: the crosshair point
    void describe(plat::Fields& f) override { f("crosshair", crosshair); }
    void on_create() override { ins = this; }
    // Turns the camera to face a target (the weapons' auto lock).
    void force_rotation(plat::SceneObject* target) {
        if (target) object().look_at(target->position());
    }
};
