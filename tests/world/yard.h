// Small worlds for the world-item tests: the managers the items reach (game manager with the shared
// identity 1, feature switches, match state, screens with the HUD, the loot dialog with four rows,
// the main camera), the catalogue template "PlayerV", a pickup template per catalogue item, a
// character template "hero" with its awareness and item volumes, and item points where a test puts them.
#pragma once

#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/net/hub.h"
#include "platform/net/net.h"
#include "tests/support/peers.h"
#include "world/item_spawn_point.h"
#include "world/item_spawner.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace world_test {

inline constexpr float dt = 1.0f / 60;

struct Options {
    std::vector<plat::Vec3> points;  // item points, ids in this order
    std::vector<std::string> record; // the level's items per point by name; "" draws
    std::vector<plat::Vec3> money;   // the level's money objects, ids in this order
    bool auto_collect = true;
    game_state match = game_state::ongoing;
    int cap = 3;
};

// One peer: a world with the managers, templates and points of `o`.
struct Peer : fixture::Peer {
    plat::SceneObject* me = nullptr;

    Peer(const fixture::PeerOptions& p, const Options& o);
    item_spawner& spawner() const;
    item_spawn_point& point(int i) const;
    p_items& inv() const { return *me->get<p_items>(); }
    // The catalogue number of an item by name.
    [[nodiscard]] int uid(const std::string& name) const;
    // Creates this peer's character at `at` through the network, tagged "Player".
    void spawn(plat::Vec3 at);
    // An offline room of its own, as single-player has.
    void play_alone();
    // Moves the character and puts the camera two units up and three behind it, looking ahead.
    void walk_to(plat::Vec3 at);
};

// Peers in one room of an in-process hub; the first one hosts.
struct Room : fixture::Room<Peer> {
    Room() : fixture::Room<Peer>(3) {}
    // Peers of these names, each with the level of `o`, joined in this order, with links that
    // hold messages back `delay_ms` each way from then on; two frames on.
    Room(const Options& o, std::initializer_list<const char*> names, float delay_ms = 0);
};

// Names of the test catalogue (fill_catalogue of the inventory tests) worth knowing here.
inline const char* const pistol = "Pistol";
inline const char* const money = "Money";

} // namespace world_test
