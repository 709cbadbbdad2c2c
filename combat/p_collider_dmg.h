// The hit volume of the local player's melee weapon: switched on for a swing, it hurts the first
// thing it touches and switches itself off after a second.
#pragma once

#include "platform/core/component.h"
#include "platform/core/listeners.h"
#include "platform/fwd.h"

class p_collider_dmg : public plat::Component, public plat::TriggerListener {
public:
    plat::Sound customhitsound; // configured

    void describe(plat::Fields& f) override { f("customhitsound", customhitsound); }
    void on_enable() override;
    void on_update() override;
    void on_trigger_enter(plat::Collider& other) override;

private:
    void hit_sound();
    void end_swing();

    float timer = 0;
    float damage_ = 0; // of the weapon in the hand when the swing began
};
