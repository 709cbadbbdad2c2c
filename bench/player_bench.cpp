// Sixteen players running about the built-in level in one room: each peer moves its own character
// by stick and mouse, its rig follows, and the other fifteen characters are puppets it replicates.
#include "flow/g_mang.h"
#include "platform/core/world.h"
#include "platform/data/data.h"
#include "platform/input/input.h"
#include "platform/net/hub.h"
#include "platform/net/net.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace plat;

namespace {

struct RunningRoom {
    NetHub hub;
    std::vector<std::unique_ptr<World>> worlds;
    explicit RunningRoom(int players) {
        for (int i = 0; i < players; ++i) {
            worlds.push_back(std::make_unique<World>(WorldOptions{static_cast<uint64_t>(i + 1), "p"}));
            World& w = *worlds.back();
            data::install(w, HOLDOUT_DATA_DIR);
            w.load_scene_now(0);
            w.log().set_limit(1000);
            hub.attach(w);
            w.service<Net>().connect("eu", "1.0");
        }
        step(5);
        worlds[0]->find("game_manager")->send("createroom");
        step(5);
        for (size_t i = 1; i < worlds.size(); ++i) {
            worlds[i]->find("game_manager")->send("join_game", {std::string("Game 1")});
            step(3);
        }
        step(30);
        // Every peer runs in a wide circle: the stick held forward, the camera turning.
        for (size_t i = 0; i < worlds.size(); ++i) {
            InputDevice& touch = worlds[i]->service<Input>().touch();
            touch.set_axis("Vertical", 1);
            touch.set_axis("Horizontal", i % 2 ? 0.3f : -0.3f);
        }
    }
    void step(int n) {
        for (int f = 0; f < n; ++f)
            for (auto& w : worlds) {
                w->service<Input>().touch().add_axis_delta("Mouse X", 0.4f);
                w->step(1.0f / 60);
            }
    }
};

void BM_RoomOf16RunningWithRigs(benchmark::State& state) {
    RunningRoom room(16);
    for (auto _ : state) room.step(1);
    state.SetLabel("16 peers on the built-in level, one frame each (divide by 16 for one peer)");
}
BENCHMARK(BM_RoomOf16RunningWithRigs)->Unit(benchmark::kMicrosecond);

} // namespace
