// A small multi-peer set-up: worlds on one hub, each with the same level object (a manager with a
// fixed network identity) and the same template ("hero"), and components that record what reaches them.
#pragma once

#include "platform/core/world.h"
#include "platform/net/hub.h"
#include "platform/net/message.h"
#include "platform/net/net.h"
#include "platform/net/room_server.h"
#include "tests/support/peers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

// Records reactions and calls, each call with the sender the room saw: "note:hi@2".
class net_probe : public plat::Component, public plat::NetListener {
public:
    std::vector<std::string> seen;

    void on_connected_to_master() override { seen.push_back("master"); }
    void on_joined_lobby() override { seen.push_back("lobby"); }
    void on_joined_room() override { seen.push_back("joined"); }
    void on_join_failed(const std::string& reason) override { seen.push_back("failed:" + reason); }
    void on_left_room() override { seen.push_back("left"); }
    void on_connection_lost() override { seen.push_back("lost"); }
    void on_host_changed(int actor) override { seen.push_back("host:" + std::to_string(actor)); }
    void on_player_joined(int actor) override { seen.push_back("player+" + std::to_string(actor)); }
    void on_player_left(int actor) override { seen.push_back("player-" + std::to_string(actor)); }
    void on_reconnecting() override { seen.push_back("reconnecting"); }
    void on_reconnected() override { seen.push_back("reconnected"); }

    void note(std::string text);
    void hit(float damage, int attacker);
    static void operations(plat::Ops<net_probe>& o) {
        o.remote("note", &net_probe::note, plat::From::anyone);
        o.remote("hit", &net_probe::hit, plat::From::anyone);
    }
    // The entries that start with a prefix, in order.
    [[nodiscard]] std::vector<std::string> only(const std::string& prefix) const;
};

// A second receiver of "note" on the same object: one identity serves several components.
class net_echo : public plat::Component {
public:
    std::vector<std::string> seen;
    void note(std::string text);
    static void operations(plat::Ops<net_echo>& o) { o.remote("note", &net_echo::note, plat::From::anyone); }
};

// Streams a counter and a rotation; a reader keeps every counter it read and who wrote it.
class net_counter : public plat::Component, public plat::NetStreamed {
public:
    int count = 0;
    plat::Quat rot;
    std::vector<int> got;
    std::vector<int> from;
    void on_stream(plat::NetStream& s) override;
};

// The same level and template for a world that is not on a hub.
void build_level(plat::World& w);

// A peer of these tests: a world with build_level()'s level and template.
struct NetPeer : fixture::Peer {
    explicit NetPeer(const fixture::PeerOptions& o) : fixture::Peer(o) { build_level(*w); }
};

// Peers on one hub, named by their worlds.
struct Peers : fixture::Room<NetPeer> {
    explicit Peers(uint64_t seed = 7) : fixture::Room<NetPeer>(seed) {}

    // A world on the hub with the level object "manager" (identity 1) and the template "hero".
    // Every world here has the same seed.
    plat::World& add(const std::string& name);
    // Steps every world once per frame, in the order they were added.
    void step(int frames = 1, float dt = fixture::frame);
    // Connects and joins (or creates) a room, stepping every world until it is in.
    void join(plat::World& w, const std::string& room = "r", const plat::RoomOptions& options = {},
              const plat::RoomProps& props = {});

    // Adds peers of these names and joins them in this order; their worlds, for
    // `auto [a, b] = p.joined("a", "b");`.
    template <class... N> auto joined(const N&... names) {
        std::tuple<std::conditional_t<true, plat::World&, N>...> worlds{add(names)...}; // in order
        std::apply([this](auto&... w) { (join(w), ...); }, worlds);
        return worlds;
    }

    static plat::Net& net(plat::World& w) { return w.service<plat::Net>(); }
    static net_probe& probe(plat::World& w);
    static plat::NetIdentity& manager(plat::World& w);
};

// A test's peers "a" and "b", added but not joined: joined in that order, a is actor 1 and hosts.
struct TwoPeers : ::testing::Test {
    Peers p;
    plat::World& a = p.add("a");
    plat::World& b = p.add("b");
    // Joins every peer added so far, in order.
    void join_all() {
        for (auto& q : p.peers) p.join(q->world());
    }
};

// And "c", actor 3 once joined.
struct ThreePeers : TwoPeers {
    plat::World& c = p.add("c");
};

// A room server alone, with peers 1 and 2 (actors 1 and 2) in room "r" and what it sends kept
// as it goes out.
struct ServerRoom {
    struct Sent {
        plat::RoomServer::PeerId to;
        std::vector<uint8_t> bytes;
        bool reliable;
    };
    std::vector<Sent> sent;
    plat::RoomServer server{[this](plat::RoomServer::PeerId p, std::span<const uint8_t> b, bool r) {
        sent.push_back({p, {b.begin(), b.end()}, r});
    }};
    ServerRoom();
    void say(plat::RoomServer::PeerId p, const plat::Message& m) { server.received(p, plat::encode(m)); }
};

// The network-created heroes standing in a world.
std::vector<plat::SceneObject*> heroes(plat::World& w);
