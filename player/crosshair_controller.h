// The world-space aim marker. Only the singleton whose position others read is here so far.
#pragma once

#include "platform/core/world.h"

class crosshair_controller : public plat::Component {
public:
    static inline plat::Instance<crosshair_controller> ins;
    void on_create() override { ins = this; }
};
