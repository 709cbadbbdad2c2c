// The in-process hub: several worlds of one process share one room server, as multi-peer tests,
// bots and benchmarks need. Each world's link can be given a one-way delay and a loss rate;
// everything is repeatable under the hub's seed when the worlds are stepped in the same order.
//
//     plat::NetHub hub;
//     plat::World a, b;
//     hub.attach(a);
//     hub.attach(b);
//     a.service<plat::Net>().connect("eu", "1.0"); ...
//
// Delay counts on the world's own clock, in milliseconds, each way. Lost unreliable messages
// (streams) are gone; lost reliable ones come later, as if sent again, and keep their order.
// Reordering and duplication, as a worse network than the socket's transport would show, touch
// only unreliable messages: a reordered one is held back so that later ones pass it, a
// duplicated one arrives twice.
#pragma once

#include "platform/core/log.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

class World;
class RoomServer;
namespace detail {
struct HubCore;
}

class NetHub {
public:
    explicit NetHub(uint64_t seed = 1);
    NetHub(const NetHub&) = delete;
    NetHub& operator=(const NetHub&) = delete;
    // Worlds still connected then see their connection lost.
    ~NetHub();

    // The world's network service connects through this hub from now on.
    void attach(World& w);
    void set_delay(World& w, float ms);
    void set_loss(World& w, float fraction);      // 0..1
    void set_reorder(World& w, float fraction);   // 0..1
    void set_duplicate(World& w, float fraction); // 0..1
    // Cuts the world's connection, as a network failure would.
    void drop(World& w);

    // Raw bytes, for tests of bad input: as if the server had sent them to the world, or as if
    // the world had sent them to the server. Nothing happens when the world is not connected.
    void inject_to(World& w, std::vector<uint8_t> bytes);
    void inject_from(World& w, std::vector<uint8_t> bytes);

    // The server's lines about peers that sent something wrong.
    [[nodiscard]] Log& log();
    [[nodiscard]] RoomServer& server();

private:
    std::shared_ptr<detail::HubCore> core_;
};

} // namespace plat
