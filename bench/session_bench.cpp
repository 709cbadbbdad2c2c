// One frame of the bot's single-player session at wave 3 on the built-in level: everything the
// game logic does in a frame of real play (the bot's look at the screen included), so its cost
// can be followed from change to change.
#include "apps/bot/session.h"
#include "combat/stats.h"
#include "enemies/wave_mng.h"
#include "platform/core/world.h"
#include "platform/data/data.h"
#include "platform/prefs/prefs.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace plat;

constexpr float frame = 1.0f / 60;

// Kept out of line so that a profiler can count a frame of the session alone:
//   valgrind --tool=callgrind --toggle-collect='*measured_session_frame*' holdout-bench
//       --benchmark_filter=SessionFrame
template <class KeepAlive> [[gnu::noinline]] void measured_session_frame(World& w, KeepAlive& keep_alive) {
    keep_alive();
    w.step(frame);
}

void BM_SessionFrameAtWaveThree(benchmark::State& state) {
    const auto prefs = std::filesystem::temp_directory_path() / "holdout-bench-session.json";
    std::filesystem::remove(prefs);
    World w({7, "bench"});
    World::Scope scope(w);
    w.service<Prefs>().open(prefs.string());
    data::install(w, HOLDOUT_DATA_DIR);
    if (!w.load_scene_now(0)) return state.SkipWithError("the built-in level did not load");
    bot::Bot player(w, 7);
    // Until the game is on; then straight to wave 3, and long enough for its zombies to come.
    for (int i = 0; i < 120; ++i) w.step(frame);
    wave_mng* waves = wave_mng::ins.get();
    if (!waves) return state.SkipWithError("no waves in the level");
    while (waves->wave < 3) waves->wave_changed();
    auto keep_alive = [&] {
        for (SceneObject* p : w.find_with_tag("Player"))
            if (auto* s = p->get<stats>(); s && s->health > 0) s->health = s->maxhealth;
    };
    for (int i = 0; i < 40 * 60; ++i) {
        keep_alive();
        w.step(frame);
    }
    for (auto _ : state) measured_session_frame(w, keep_alive);
    state.counters["wave"] = waves->wave;
    state.counters["zombies"] = static_cast<double>(waves->spawned);
    std::filesystem::remove(prefs);
}
// A fixed count of frames, so that one run compares with another frame for frame.
BENCHMARK(BM_SessionFrameAtWaveThree)->Iterations(600)->Unit(benchmark::kMicrosecond);

} // namespace
