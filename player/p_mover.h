// Player movement. Only the aiming flag other parts read is here so far.
#pragma once

#include "platform/core/world.h"

class p_mover : public plat::Component {
public:
    bool strafing = false; // aiming mode; read by the weapons, the camera and the HUD
};
