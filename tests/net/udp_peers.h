// Worlds that meet over real UDP: a room server listening on a free loopback port, in this
// process, and worlds (and raw links, for bad peers) that connect to it. Stepping serves the
// server, then steps every world and raw link once; the wait helpers step until something holds,
// for things that take real time (time-outs, the server's one-second budgets).
#pragma once

#include "platform/net/enet_server.h"
#include "platform/net/message.h"
#include "tests/net/peers.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A peer that speaks raw bytes to the server: whatever a hostile program might send.
struct RawPeer {
    explicit RawPeer(const std::string& address);
    plat::EnetLink link;
    std::vector<plat::Message> got; // what the server sent, decoded
    void say(const plat::Message& m, bool reliable = true) { link.send(plat::encode(m), reliable); }
    void update();
    // The last message of that type the server sent, or null.
    template <class T> const T* last() const {
        for (auto it = got.rbegin(); it != got.rend(); ++it)
            if (const T* m = std::get_if<T>(&*it)) return m;
        return nullptr;
    }
};

struct UdpPeers {
    // A server on a free port, quick to give up on silent peers, as tests want.
    static plat::EnetServerSettings quick();
    explicit UdpPeers(plat::EnetServerSettings settings = quick());

    plat::EnetServer server;
    std::vector<std::unique_ptr<plat::World>> worlds;
    std::vector<std::unique_ptr<RawPeer>> raws;

    [[nodiscard]] std::string address() const;
    // A world with build_level()'s level and template, connecting through this server.
    plat::World& add(const std::string& name);
    // A world of the caller's making (the built-in level, say), connecting through this server.
    void attach(plat::World& w);
    RawPeer& raw();
    // Serves the server, then steps every world (and the extra ones) and raw link.
    void step(int frames = 1, std::vector<plat::World*> extra = {});
    // Steps (about a millisecond apart) until `done`, for at most `ms` of real time.
    bool until(const std::function<bool()>& done, int ms = 5000, std::vector<plat::World*> extra = {});
    // Connects and joins (or creates) a room.
    void join(plat::World& w, const std::string& room = "r", const plat::RoomOptions& options = {},
              const plat::RoomProps& props = {});
    // The link of a world's current connection (null when it has none).
    plat::EnetLink* link_of(plat::World& w);

private:
    std::vector<std::pair<plat::World*, plat::EnetLink*>> links_;
};
