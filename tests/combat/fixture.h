// Small worlds for the combat tests: the managers a hit and a death reach (game manager with the
// shared identity 1, screens, HUD, kill/death record, match lists), and a character template
// "hero" with health, a ragdoll of bones (bodies and colliders at matching indices) and a body box.
#pragma once

#include "combat/stats.h"
#include "flow/KD_mng.h"
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "flow/p_nets_sync.h"
#include "flow/p_score.h"
#include "flow/ui_state.h"
#include "hud/ui_ingame.h"
#include "platform/core/world.h"
#include "platform/net/hub.h"
#include "platform/net/net.h"
#include "tests/support/peers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace combat_test {

inline constexpr float dt = 1.0f / 64;
inline constexpr int bones = 10;

// The managers of a level; the game manager carries identity 1.
void build_managers(plat::World& w);
// The character template "hero": root (identity, controller, kinematic body, health 100) and
// bones 1..10 with bodies and colliders on layer 11, then a body box on layer 12 at collider 11.
plat::SceneObject& add_hero_template(plat::World& w, float health = 100, float armor = 0);

// One world with its managers and the hero template (of that health and armour) and, once a room
// starts, its own character tagged "Player".
struct Peer : fixture::Peer {
    explicit Peer(const fixture::PeerOptions& o, float health = 100, float armor = 0);
    plat::SceneObject* me = nullptr;
    g_mang& gm() const;
    KD_mng& kd() const;
    ui_state& screens() const;
    // The network-created character of `owner` on this peer.
    plat::SceneObject* hero_of(const Peer& owner) const;
    [[nodiscard]] int id() const;
};

// Peers in one room of an in-process hub; the first one hosts.
struct Room : fixture::Room<Peer> {
    Room() : fixture::Room<Peer>(5, combat_test::dt) {}
    // Joins every peer, then creates each one's character with its name.
    void start();
};

// A test's two peers in one room, each with its character; the first hosts.
struct TwoInARoom : ::testing::Test {
    TwoInARoom(const char* first, const char* second) : a(&room.add(first)), b(&room.add(second)) {}
    void SetUp() override { room.start(); }
    Room room;
    Peer* a;
    Peer* b;
};

// One offline world with its own character.
struct Solo {
    Peer p;
    explicit Solo(float health = 100, float armor = 0);
    stats& hp() const { return *p.me->get<stats>(); }
    void frames(int n) { p.frames(n, dt); }
};

} // namespace combat_test
