// A flat yard for the zombie tests: ground, an optional wall across the middle, the game's own
// zombie templates, and players built in code. One yard is one peer: offline, or on a hub.
#pragma once

#include "combat/stats.h"
#include "enemies/intelligence_navmesh.h"
#include "enemies/intelligence_observation.h"
#include "platform/core/world.h"
#include "platform/net/hub.h"
#include "platform/net/net.h"
#include "tests/support/peers.h"

#include <memory>
#include <string>
#include <utility>

struct YardOptions {
    uint64_t seed = 7;
    bool wall = false;           // a wall from x -4 to 4 along z = 0
    std::string extra_objects;   // more level objects, JSON, each followed by a comma
    plat::NetHub* hub = nullptr; // null: offline
    std::string name = "host";
};

// The yard with its wall.
inline YardOptions walled() {
    YardOptions o;
    o.wall = true;
    return o;
}

class Yard {
    fixture::Peer peer_;

public:
    explicit Yard(YardOptions o = {});
    Yard(const Yard&) = delete;
    Yard& operator=(const Yard&) = delete;

    plat::World& w;

    // Connects and joins the room (offline: the single-player room).
    void join();
    void frames(int n, float dt = fixture::frame) { peer_.frames(n, dt); }
    // Steps until the predicate holds or `seconds` have passed; true when it held.
    template <class F> bool until(F&& pred, float seconds, float dt = fixture::frame) {
        return peer_.until(std::forward<F>(pred), seconds, dt);
    }

    // A player character standing at `at`: tag "Player", layer 11, a controller, health 100.
    plat::SceneObject& add_player(plat::Vec3 at, int id = 50, const char* tag = "Player");
    // A wave zombie network-created from the game's template.
    plat::SceneObject& add_zombie(plat::Vec3 at, const std::string& path = "ai/Zombie1");

    [[nodiscard]] plat::Net& net() { return peer_.net(); }
    static intelligence_navmesh& brain(plat::SceneObject& z) { return *z.get<intelligence_navmesh>(); }
    // Puts a zombie where a test needs it, agent and all.
    static void place(plat::SceneObject& z, plat::Vec3 at);

private:
    YardOptions opt_;
};

// A yard that has joined, its world current while it lives: where most tests begin.
struct JoinedYard : Yard {
    explicit JoinedYard(YardOptions o = {}) : Yard(std::move(o)) { join(); }
    plat::World::Scope scope{w};
};
