// A thrown or fired object: flies straight ahead at a fixed speed. It hits nothing by itself.
#pragma once

#include "platform/core/component.h"

class projectile_throw : public plat::Component {
public:
    float speed = 0;                   // configured: units per second along its own forward axis
    plat::Ref<plat::SceneObject> dust; // configured; not used

    void describe(plat::Fields& f) override { f("speed", speed)("dust", dust); }
    void on_update() override;
};
