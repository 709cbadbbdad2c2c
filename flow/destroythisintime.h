// Returns an effect object to the pool, or destroys it, once its lifetime is over; may follow a point.
#pragma once

#include "platform/core/component.h"

class destroythisintime : public plat::Component {
public:
    float timer = 0;           // configured, seconds
    bool pool_destroy = false; // configured
    plat::Ref<plat::SceneObject> followpos;
    float actual_timer = 0;
    bool handed_out = false; // by the pool, and not back yet

    void describe(plat::Fields& f) override { f("timer", timer)("pool_destroy", pool_destroy); }
    void on_enable() override;
    // A pooled copy switched off before its time (disable_after, say) goes back to the pool, or
    // its list would slowly empty.
    void on_disable() override;
    void on_update() override;
};

// Switches its object off a set time after it became active.
class disable_after : public plat::Component {
public:
    float time = 0; // configured, seconds
    float timer = 0;

    void describe(plat::Fields& f) override { f("time", time); }
    void on_update() override;
};
