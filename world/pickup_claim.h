// What this peer asked the host for when its player took a pickup, and how the pickup reaches the
// player once the host gives it: the host's record decides who takes what, so an item is taken once.
#pragma once

#include "platform/core/component.h"

#include <string>

struct pickup_claim {
    bool collected = false; // money collected on contact: coins, not an item carried
    plat::Sound sound;      // the loot row's pickup sound
};

// The local player receives the item of that name (or the coins).
void hand_over(const std::string& name, const pickup_claim& how);
