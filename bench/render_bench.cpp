// What the window gathers to draw each frame, on the built-in level in play: every shape of every
// object, with its colour. The drawing itself is the GL driver's and is not measured here.
#include "platform/core/world.h"
#include "platform/data/data.h"
#include "platform/render/draw_list.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace plat;

void DrawListOfTheBuiltInLevelInPlay(benchmark::State& state) {
    World w{{7, "bench"}};
    World::Scope scope{w};
    data::install(w, HOLDOUT_DATA_DIR);
    if (!w.load_scene_now(0)) {
        state.SkipWithError("the built-in level did not load");
        return;
    }
    for (int f = 0; f < 600; ++f) {
        if (f == 2)
            if (SceneObject* gm = w.find("game_manager")) gm->send("beginsingleplayer");
        w.step(1.0f / 60);
    }
    std::vector<DrawItem> items;
    for (auto _ : state) {
        collect_draw_items(w, items);
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["shapes"] = static_cast<double>(items.size());
}
BENCHMARK(DrawListOfTheBuiltInLevelInPlay)->Unit(benchmark::kMicrosecond);

} // namespace
