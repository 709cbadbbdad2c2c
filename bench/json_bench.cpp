// The player record is written by its owner and read by every puppet each frame.
#include "platform/json/json.h"

#include <benchmark/benchmark.h>

namespace {
struct bench_player_record {
    std::string name = "Player 12";
    plat::Vec3 pos{12.5f, 0.25f, -40.125f};
    plat::Vec3 rot{0, 273.5f, 0};
    plat::Vec3 look_at{0.1f, 1.6f, 0.3f};
    float hi = 0.5f, vi = -1;
    bool grounded = true, run = false, strafing = true;
    float aim = 0, health = 87.5f;
    int kills = 3, deaths = 1;
    void describe(plat::Fields& f) {
        f("name", name)("pos", pos)("rot", rot)("look_at", look_at)("hi", hi)("vi", vi)("grounded", grounded);
        f("run", run)("strafing", strafing)("aim", aim)("health", health)("kills", kills)("deaths", deaths);
    }
};

void BM_WritePlayerRecord(benchmark::State& state) {
    bench_player_record r;
    for (auto _ : state) benchmark::DoNotOptimize(plat::json::write(r));
}
BENCHMARK(BM_WritePlayerRecord);

void BM_ReadPlayerRecord(benchmark::State& state) {
    bench_player_record r;
    const std::string text = plat::json::write(r);
    for (auto _ : state) {
        bench_player_record back;
        benchmark::DoNotOptimize(plat::json::read(text, back));
    }
}
BENCHMARK(BM_ReadPlayerRecord);
} // namespace
