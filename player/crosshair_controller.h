// The world-space aim marker. Only the singleton whose position others read, and the kick a shot
// gives it, are here so far.
#pragma once

#include "platform/core/world.h"

class crosshair_controller : public plat::Component {
public:
    static inline plat::Instance<crosshair_controller> ins;
    void on_create() override { ins = this; }
    // Jitters the marker by the hand weapon's current spread.
    void recoil() {}
};
