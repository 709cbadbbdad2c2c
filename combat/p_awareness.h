// A large volume around every player: wakes zombie spawn points near players (host), shows the
// detailed model of things near players, and tells the local player it found the helicopter.
#pragma once

#include "platform/core/component.h"
#include "platform/core/listeners.h"
#include "platform/fwd.h"

#include <vector>

class ai_spawnpoint;
class LODcontrol;

class p_awareness : public plat::Component, public plat::TriggerListener {
public:
    int id = 0;

    void on_enable() override;
    void on_disable() override;
    void on_trigger_enter(plat::Collider& other) override;
    void on_trigger_exit(plat::Collider& other) override;

private:
    // What this volume is inside, so that switching it off leaves them too: the physics tells
    // only the side that stays.
    std::vector<plat::Ref<ai_spawnpoint>> points_;
    std::vector<plat::Ref<LODcontrol>> details_;
};
