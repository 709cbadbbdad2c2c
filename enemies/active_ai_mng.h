// The spawn-point zombies shared between peers. The host makes and runs them, takes their damage
// ("dmg") and sends a snapshot of all it broadcasts ten times a second ("new_pos"); the other
// peers make and move local copies from the snapshots. It shares the game manager's identity.
// A peer that becomes the host takes over the copies of its last snapshot and goes on from there.
#pragma once

#include "enemies/allstreams.h"
#include "platform/core/component.h"
#include "platform/core/listeners.h"
#include "platform/core/registry.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class ai_spawnpoint;

class active_ai_mng : public plat::Component, public plat::NetListener {
public:
    static inline plat::Instance<active_ai_mng> ins;

    allstreams all_streams;                     // the last snapshot built (host) or read (other peers)
    std::string overall;                        // the last snapshot text built
    std::vector<int> all;                       // host: ids being broadcast, in order of addition
    std::vector<bool> getting_data_for_memeber; // not used
    bool isinitialised = false;                 // not used
    std::vector<plat::Ref<ai_spawnpoint>> spawn_points;     // configured
    std::vector<int> getupdates;                            // not used
    plat::Template enemy;                                   // configured: the zombie template
    std::vector<plat::Ref<plat::SceneObject>> made_zombies; // killed by the host's player, oldest first
    std::vector<int> total_active_zombies;                  // other peers: ids of the copies
    std::vector<int> alltheonesdead;                        // ids whose copies were dropped

    static constexpr int max_zombies = 20;  // awake at once
    static constexpr size_t kept_kills = 3; // bodies of the host player's kills left lying
    static constexpr float sync_period = 0.1f;
    static constexpr float sync_delay = 2;
    static constexpr float max_coordinate = 100000; // no level reaches farther from its origin

    void describe(plat::Fields& f) override { f("spawn_points", spawn_points)("enemy", enemy); }
    static void operations(plat::Ops<active_ai_mng>& o) {
        o("sync", &active_ai_mng::sync);
        o.remote("dmg", &active_ai_mng::dmg, plat::From::anyone);
        o.remote("new_pos", &active_ai_mng::new_pos, plat::From::host);
    }
    void on_create() override;
    void on_enable() override;
    void on_joined_room() override;
    void on_host_changed(int new_host) override;

    void broadcast_this(int t);
    void dont_broadcast_this(int t);
    // Host: a snapshot of every broadcast zombie to the other peers.
    void sync();
    // Other peers: a snapshot from the host.
    void new_pos(const std::string& s);
    // Host: a zombie for point `id` at `pos`.
    void spawn_zombie(plat::Vec3 pos, int id);
    // Host: damage to zombie `id` from the character with network id `viewid`.
    void dmg(int id, float dmg, int viewid);

    // The point with this id, or null when the id is outside the list.
    [[nodiscard]] ai_spawnpoint* point(int id) const;

private:
    // Why a snapshot cannot be applied, or empty when it can.
    [[nodiscard]] std::string check(const allstreams& snapshot);
    plat::SceneObject* make_copy(const stream_wrapper& e);
    void drop_copy(int id);

    stream_wrapper s;
    plat::Ref<plat::SceneObject> t;
    std::vector<int> temp;
    std::map<int, bool> getting_updates;
    std::set<int> reported_gone_; // broadcast ids whose zombie is gone, logged once
    allstreams incoming_;         // the snapshot being read
    std::vector<char> seen_;      // by point, while a snapshot is checked
    bool said_no_identity_ = false;
};
