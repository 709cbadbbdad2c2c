// The network-wide number of a spawn-point zombie, on the zombie and read from its hit boxes.
#pragma once

#include "platform/core/component.h"

class anEntity : public plat::Component {
public:
    int identification = 0;
    void describe(plat::Fields& f) override { f("identification", identification); }
};
