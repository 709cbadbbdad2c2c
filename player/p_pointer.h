// The character's pointer, as far as a shot reaches into it: the effects it leaves where it hits.
// The aim pose comes with the crosshair.
#pragma once

#include "platform/core/world.h"

class p_pointer : public plat::Component {
public:
    plat::Template impact_normal; // configured: pool key of the mark a shot leaves on geometry
    plat::Template hit_effect;    // configured: made where a shot or a blow hits someone

    void describe(plat::Fields& f) override { f("impact_normal", impact_normal)("hit_effect", hit_effect); }
};
