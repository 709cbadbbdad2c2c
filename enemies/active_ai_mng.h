// The host's record of the networked spawn-point zombies; it shares the game manager's identity.
// Its behaviour comes with the enemy spawn points.
#pragma once

#include "platform/core/world.h"

class active_ai_mng : public plat::Component {
public:
    static inline plat::Instance<active_ai_mng> ins;
    void on_create() override { ins = this; }
};
