// The in-game HUD. Only the reward hook the game manager calls is here so far.
#pragma once

#include "platform/core/world.h"

class ui_ingame : public plat::Component {
public:
    static inline plat::Instance<ui_ingame> instance;

    int reward_amount = 0; // configured: coins credited by the reward effect

    void describe(plat::Fields& f) override { f("reward_amount", reward_amount); }
    void on_create() override { instance = this; }
    // Plays the reward effect and credits its own amount.
    void getrewarded();
};
