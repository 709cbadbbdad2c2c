// A zombie spawn point of the level: woken and released by players' awareness volumes on the host.
// Only what the health and awareness components call is here so far.
#pragma once

#include "platform/core/world.h"

class ai_spawnpoint : public plat::Component {
public:
    plat::Ref<plat::SceneObject> target; // the zombie of this point
    bool canmake = false;                // configured
    int needed = 0;
    int id = 0;

    void describe(plat::Fields& f) override { f("canmake", canmake); }
    void Activate(int player_id);
    void Deactivate();
};
