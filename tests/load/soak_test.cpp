// A short soak: two rooms of four bots play a minute of game time on a real room server, over
// loopback UDP through the fault relay with loss and delay each way; at the end the peers of each
// room agree on the world items, the scores, the wave, the zombies and the objects. Frames run as
// fast as they go; the run is bounded and stops by itself.
#include "apps/load/room.h"
#include "apps/relay/fault_relay.h"
#include "platform/net/enet_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "\n  " + l;
    return out;
}

TEST(ShortSoak, TwoRoomsOfFourBotsAgreeAfterAMinuteThroughALossyDelayingRelay) {
    plat::EnetServerSettings ss;
    ss.port = 0;
    plat::EnetServer server(ss);
    ASSERT_TRUE(server.start());
    std::atomic<bool> stop{false};
    std::thread serving([&] {
        while (!stop) server.poll(1);
    });

    relay::Settings rs;
    rs.server_port = server.port();
    rs.up = rs.down = {.loss = 0.05f, .delay_ms = 40, .jitter_ms = 10};
    rs.seed = 29;
    relay::FaultRelay relay(rs);
    ASSERT_TRUE(relay.start());
    relay.run_in_background();

    std::vector<std::unique_ptr<load::Room>> rooms;
    // A minute of game time in half the frames, at most twice as fast as real time: the network's
    // delays are wall time, and a frame should not see them grow into seconds of its own.
    const float dt = 1.0f / 30;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    auto next = std::chrono::steady_clock::now();
    bool faults_off = false;
    while (std::chrono::steady_clock::now() < give_up) {
        // The second room is made once the first shows in the lobby.
        if (rooms.size() < 2 && (rooms.empty() || !rooms.back()->report().room.empty())) {
            load::RoomSettings s;
            s.index = static_cast<int>(rooms.size());
            s.players = 4;
            s.seconds = 60;
            s.data = HOLDOUT_DATA_DIR;
            s.server = "127.0.0.1:" + std::to_string(relay.port());
            s.seed = 7 + rooms.size();
            rooms.push_back(std::make_unique<load::Room>(s));
        }
        bool done = rooms.size() == 2, settling = rooms.size() == 2;
        for (auto& r : rooms) {
            r->tick(dt);
            done = done && r->done();
            settling = settling && (r->settling() || r->done());
        }
        if (settling && !faults_off) relay.set_faults(relay::Way::both, {}), faults_off = true;
        if (done) break;
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(std::max(next, std::chrono::steady_clock::now()));
    }
    stop = true;
    serving.join();
    relay.stop();

    ASSERT_EQ(rooms.size(), 2u);
    const relay::Counts c = relay.counts();
    EXPECT_GT(c.lost, 0u);
    for (const auto& r : rooms) {
        const load::RoomReport& rep = r->report();
        EXPECT_TRUE(r->done()) << "room " << rep.room << " did not finish in time";
        EXPECT_EQ(rep.failure, "");
        EXPECT_EQ(rep.games, 4) << rep.room;
        EXPECT_GE(rep.matches, 1) << rep.room << ": no match began";
        EXPECT_EQ(joined(rep.disagreements), "") << rep.room;
    }
}

} // namespace
