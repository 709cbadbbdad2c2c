// The host's record of the networked spawn-point zombies; it shares the game manager's identity.
// Only damage is here so far; waking, snapshots and copies come with the enemy spawn points.
#pragma once

#include "platform/core/world.h"

#include <vector>

class ai_spawnpoint;

class active_ai_mng : public plat::Component {
public:
    static inline plat::Instance<active_ai_mng> ins;

    std::vector<int> all;                                   // ids being broadcast
    std::vector<plat::Ref<ai_spawnpoint>> spawn_points;     // configured
    std::vector<plat::Ref<plat::SceneObject>> made_zombies; // killed by the host's player, oldest first

    void describe(plat::Fields& f) override { f("spawn_points", spawn_points); }
    static void operations(plat::Ops<active_ai_mng>& o) {
        o.remote("dmg", &active_ai_mng::dmg, plat::From::anyone);
    }
    void on_create() override;

    void broadcast_this(int t);
    // Host: damage to zombie `id` from the character with network id `viewid`.
    void dmg(int id, float dmg, int viewid);
};
