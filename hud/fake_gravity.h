// A simple fall for bodies that no physics moves: down at a fixed speed until ground is near.
#pragma once

#include "platform/core/component.h"

class fake_gravity : public plat::Component {
public:
    float mass = 0; // configured: fall speed, units per second

    void describe(plat::Fields& f) override { f("mass", mass); }
    void on_update() override;

    static constexpr float ground_reach = 0.2f;
};
