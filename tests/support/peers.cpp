#include "tests/support/peers.h"

#include <gtest/gtest.h>

namespace fixture {

using plat::World;

namespace {
// Enough frames for the hub's answers; a peer that is not in by then will not get in.
constexpr int patience = 50;
} // namespace

Peer::Peer(const PeerOptions& o)
    : w(std::make_unique<World>(plat::WorldOptions{o.seed, o.name})), hub_(o.hub) {
    if (hub_) hub_->attach(*w);
}

void Peer::frames(int n, float dt) const {
    for (int i = 0; i < n; ++i) w->step(dt);
}

bool Peer::join(const std::string& room, const std::function<void()>& step, const plat::RoomOptions& options,
                const plat::RoomProps& props) {
    World::Scope scope(*w);
    const std::function<void()> one = step ? step : [this] { frames(1); };
    plat::Net& n = net();
    if (!hub_) {
        n.set_offline(true);
        n.join_or_create("asas");
    } else {
        if (!n.connected()) {
            n.connect("eu", "1.0");
            for (int i = 0; i < 3; ++i) one(); // the hub's welcome and the lobby
        }
        n.join_or_create(room, options, props);
    }
    for (int i = 0; i < patience && !n.in_room(); ++i) one();
    EXPECT_TRUE(n.in_room()) << w->name() << " did not get into room " << room;
    return n.in_room();
}

} // namespace fixture
