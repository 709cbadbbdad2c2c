// Animation events of a character's or a zombie's model: footsteps, the zombie's blow and roar, the
// character's take-off; the weapon events come with weapon handling.
#pragma once

#include "platform/core/world.h"

#include <vector>

class p_animevents : public plat::Component {
public:
    std::vector<plat::Sound> footstepsound; // configured
    float sound_vol = 1;                    // configured
    std::vector<plat::Sound> attacksound;   // configured: zombie roars
    int footlayers = -1;                    // configured: layer mask of the ground test
    bool iszombie = false;                  // configured

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<p_animevents>& o);

    void playfootstep();
    void attack_ai();
    void roar();
    // The jump clip's take-off, handed to the character's movement.
    void execute_jump();
};
