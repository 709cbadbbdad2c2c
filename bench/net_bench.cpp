// The network service under load: a 16-player room on the in-process hub, every player streaming
// a replication record, and the wire form of a stream message.
#include "bench/net_players.h"
#include "platform/core/world.h"
#include "platform/net/hub.h"
#include "platform/net/message.h"
#include "platform/net/net.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace plat;

namespace {

struct Room16 {
    NetHub hub;
    std::vector<std::unique_ptr<World>> worlds;
    Room16() {
        worlds = bench_players(16, [this](World& w) { hub.attach(w); });
        step(2);
        for (auto& w : worlds) {
            w->service<Net>().join_or_create("Game 1");
            step(1);
        }
        for (auto& w : worlds) w->service<Net>().instantiate("player", {}, {});
        step(2);
    }
    void step(int n) {
        for (int i = 0; i < n; ++i)
            for (auto& w : worlds) w->step(1.0f / 60);
    }
};

void BM_HubRoomOf16Frame(benchmark::State& state) {
    Room16 room;
    for (auto _ : state) room.step(1);
    state.SetLabel("16 worlds, one frame each");
}
BENCHMARK(BM_HubRoomOf16Frame);

void BM_StreamMessageRoundTrip(benchmark::State& state) {
    msg::Streams m;
    m.sender = 3;
    for (int i = 0; i < 16; ++i) m.entries.push_back({300001 + i, 7, {std::string(260, 'x')}});
    for (auto _ : state) {
        auto bytes = encode(m);
        auto back = decode(bytes);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_StreamMessageRoundTrip);

} // namespace
