// The network service under load: a 16-player room on the in-process hub, every player streaming
// a replication record, and the wire form of a stream message.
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

// A player's replicated record, about the size of the game's JSON text.
class bench_net_record : public Component, public NetStreamed {
public:
    std::string text = std::string(260, 'x');
    void on_stream(NetStream& s) override {
        if (s.writing())
            s.write(text);
        else
            s.read(text);
    }
};
PLAT_COMPONENT(bench_net_record)

struct Room16 {
    NetHub hub;
    std::vector<std::unique_ptr<World>> worlds;
    Room16() {
        for (int i = 0; i < 16; ++i) {
            worlds.push_back(std::make_unique<World>());
            World& w = *worlds.back();
            hub.attach(w);
            SceneObject& t = w.create_template_object("player");
            t.add<NetIdentity>();
            t.add<bench_net_record>();
            w.add_template("player", t);
            w.service<Net>().connect("eu", "1.0");
        }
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
