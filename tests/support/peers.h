// One peer and one room for every test area. A peer is a world of its own (seed, name), offline
// or on an in-process hub; a room is a hub and the peers on it, stepped together in the order
// they were added, the first one hosting. An area's fixture derives its peer from Peer and adds
// only its own content (managers, templates, the game's level) in its constructor.
#pragma once

#include "platform/core/world.h"
#include "platform/net/hub.h"
#include "platform/net/net.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace fixture {

inline constexpr float frame = 1.0f / 60;

struct PeerOptions {
    std::string name = "world";
    uint64_t seed = 1;
    plat::NetHub* hub = nullptr; // null: offline
};

class Peer {
public:
    explicit Peer(const PeerOptions& o = {});
    Peer(Peer&&) = default;

    std::unique_ptr<plat::World> w;

    [[nodiscard]] plat::World& world() const { return *w; }
    [[nodiscard]] plat::Net& net() const { return w->service<plat::Net>(); }
    [[nodiscard]] bool online() const { return hub_ != nullptr; }

    void frames(int n = 1, float dt = frame) const;
    // Steps until the predicate holds or `seconds` have passed; true when it held.
    template <class F> bool until(F&& pred, float seconds, float dt = frame) const {
        for (float t = 0; t < seconds; t += dt) {
            if (pred()) return true;
            frames(1, dt);
        }
        return pred();
    }

    // Online: connects (region "eu", version "1.0") if it is not yet, then joins or creates `room`.
    // Offline: the single-player room, whatever `room` says. `step` is one frame of everything
    // that runs beside this peer (by default this peer alone). False, and a test failure naming
    // the world, when it does not get in.
    bool join(const std::string& room = "r", const std::function<void()>& step = {},
              const plat::RoomOptions& options = {}, const plat::RoomProps& props = {});

private:
    plat::NetHub* hub_ = nullptr;
};

// Peers on one hub. `P` is an area's peer, made from PeerOptions and whatever `add` is given.
template <class P = Peer>
requires std::derived_from<P, Peer>
class Room {
public:
    explicit Room(uint64_t hub_seed = 1, float step_dt = frame) : hub(hub_seed), dt(step_dt) {}

    plat::NetHub hub;
    float dt;
    std::vector<std::unique_ptr<P>> peers;

    // A peer named `name` with the seed of its place in the room (1, 2, ...), not yet joined.
    template <class... A> P& add(const std::string& name, A&&... a) {
        peers.push_back(
            std::make_unique<P>(PeerOptions{name, peers.size() + 1, &hub}, std::forward<A>(a)...));
        return *peers.back();
    }
    // Adds a peer and joins it at once, the others stepping while it does.
    template <class... A> P& join(const std::string& name, A&&... a) {
        P& p = add(name, std::forward<A>(a)...);
        enter(p);
        return p;
    }
    // Joins every peer that is not in the room yet, in the order they were added.
    void start(const std::string& room = "r") {
        for (auto& p : peers)
            if (!p->net().in_room()) enter(*p, room);
    }
    void enter(P& p, const std::string& room = "r") {
        p.join(room, [this] { frames(1); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            for (auto& p : peers) p->w->step(dt);
    }
    [[nodiscard]] P& operator[](size_t i) const { return *peers[i]; }
    // The first N peers, for `auto [host, guest] = room.first<2>();`.
    template <size_t N> [[nodiscard]] auto first() const {
        return [this]<size_t... I>(std::index_sequence<I...>) {
            return std::tie(*peers[I]...);
        }
        (std::make_index_sequence<N>{});
    }
};

} // namespace fixture
