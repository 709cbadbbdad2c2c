// The world-space aim marker: eases back to its rest position and jumps on every firearm shot by
// the player's current spread.
#pragma once

#include "platform/core/component.h"

class crosshair_controller : public plat::Component {
public:
    static inline plat::Instance<crosshair_controller> ins;

    float smooth = 0; // configured: easing rate, per second
    plat::Vec3 goal;  // configured: the rest local position

    void describe(plat::Fields& f) override { f("smooth", smooth)("goal", goal); }
    void on_create() override { ins = this; }
    void on_update() override;

    void recoil();
};
