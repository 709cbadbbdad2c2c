// The network service under load: a 16-player room on the in-process hub, every player streaming
// a replication record, the wire form of a stream message, and a character's replication frame
// on its owner and on a copy.
#include "bench/allocations.h"
#include "bench/net_players.h"
#include "flow/p_nets_sync.h"
#include "platform/anim/animator.h"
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

// Two peers, one character: the owner walks, its record goes out at the stream rate and the
// other peer's copy follows it. Time and allocations of one frame of both worlds.
void BM_CharacterReplicationFrame(benchmark::State& state) {
    NetHub hub;
    World a, b;
    for (World* w : {&a, &b}) {
        hub.attach(*w);
        add_character_template(*w);
    }
    auto step = [&](int n) {
        for (int i = 0; i < n; ++i)
            for (World* w : {&a, &b}) w->step(1.0f / 60);
    };
    for (World* w : {&a, &b}) w->service<Net>().connect("eu", "1.0");
    step(3);
    for (World* w : {&a, &b}) {
        w->service<Net>().join_or_create("r");
        step(3);
    }
    SceneObject* mine = nullptr;
    {
        World::Scope scope(a);
        mine = a.service<Net>().instantiate("character", {}, {});
    }
    if (!mine) return state.SkipWithError("no character");
    mine->tag = "Player";
    mine->get<p_nets_sync>()->player_name = "Ann";
    step(30);
    long frames = 0;
    const long before = allocation_count();
    for (auto _ : state) {
        mine->set_position(Vec3(0.01f * static_cast<float>(frames % 1000), 0, 2));
        step(1);
        ++frames;
    }
    state.counters["allocations_per_frame"] =
        static_cast<double>(allocation_count() - before) / static_cast<double>(frames ? frames : 1);
    SceneObject* copy = nullptr;
    for (SceneObject* o : b.roots())
        if (o->get<p_nets_sync>()) copy = o;
    state.counters["copy_x"] = copy ? copy->position().x : -1; // it follows
}
BENCHMARK(BM_CharacterReplicationFrame);

} // namespace
