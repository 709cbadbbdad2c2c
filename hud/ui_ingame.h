// The in-game HUD. Only the feedback hooks other parts call are here so far.
#pragma once

#include "platform/core/world.h"

class ui_ingame : public plat::Component {
public:
    static inline plat::Instance<ui_ingame> instance;

    void on_create() override { instance = this; }
    // Plays the reward effect and credits 100 coins.
    void getrewarded();
    // The local player was hurt.
    void get_hit() {}
    // The local player's shot hit something.
    void got_a_hit() {}
};
