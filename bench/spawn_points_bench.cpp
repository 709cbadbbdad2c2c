// Spawn-point zombies shared between peers: the host builds its snapshot of 20 woken zombies and
// another peer applies it to its copies, as happens ten times a second in a room.
#include "allocations.h"
#include "enemies/active_ai_mng.h"
#include "enemies/ai_spawnpoint.h"
#include "platform/core/world.h"
#include "platform/data/data.h"
#include "platform/net/net.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace plat;

// Sets how many points level() writes and so how many zombies the snapshot holds. The grid below
// is five wide, so 20 fills four rows.
constexpr int zombies = 20;

// The list of names and the points themselves come from one loop, so each "points/P…" path in the
// manager's list has its object in the scene. Points stand 4 apart: for i = 7, x is 7 % 5 * 4 - 8
// = 0 and z is 7 / 5 * 4 - 8 = -4. The ground's top lies at y = 0, the height of the points.
std::string level() {
    std::string points, names;
    for (int i = 0; i < zombies; ++i) {
        const std::string n = "P" + std::to_string(i);
        names += (i ? ", " : "") + ("\"points/" + n + "\"");
        points +=
            (i ? ",\n" : "") + std::string(R"({"name": ")") + n + R"(", "position": [)" +
            std::to_string(i % 5 * 4 - 8) + ", 0, " + std::to_string(i / 5 * 4 - 8) +
            R"(], "components": [{"type": "ai_spawnpoint", "fields": {"canmake": true, "chance": 10}}]})";
    }
    return R"({"objects": [
        {"name": "game_manager", "components": [{"type": "NetIdentity", "fields": {"id": 1}},
          {"type": "active_ai_mng", "fields": {"enemy": "ai/Resident", "spawn_points": [)" +
           names + R"(]}}]},
        {"name": "console", "components": [{"type": "g_console", "fields": {"spawn_zombies": true}}]},
        {"name": "points", "children": [)" +
           points + R"(]},
        {"name": "ground", "components": [{"type": "BoxCollider", "fields": {"size": [60, 1, 60], "center": [0, -0.5, 0]}}]}]})";
}

// Both peers get the same seed and scene text, so the manager and its points match on the two
// sides. Returns null if the scene does not load.
std::unique_ptr<World> peer(const char* name) {
    auto w = std::make_unique<World>(WorldOptions{7, name});
    World::Scope scope(*w);
    data::install(*w, HOLDOUT_DATA_DIR);
    std::string error;
    if (!data::load_scene_text(*w, level(), "scenes/bench.json", HOLDOUT_DATA_DIR, &error)) return nullptr;
    return w;
}

void BM_SnapshotOfTwentyZombiesBuiltAndApplied(benchmark::State& state) {
    auto host = peer("host");
    auto guest = peer("guest");
    if (!host || !guest) return state.SkipWithError("the bench level did not load");
    {
        World::Scope scope(*host);
        host->service<Net>().set_offline(true);
        host->service<Net>().join_or_create("asas");
        for (int i = 0; i < 3; ++i) host->step(1.0f / 60);
        for (const auto& p : active_ai_mng::ins->spawn_points) p->Activate(0);
        host->step(1.0f / 60);
    }
    // Each manager is looked up under the scope of its own world, since both worlds live in one
    // process and share the static ins.
    active_ai_mng* sender = nullptr;
    active_ai_mng* receiver = nullptr;
    {
        World::Scope scope(*host);
        sender = active_ai_mng::ins.get();
    }
    {
        World::Scope scope(*guest);
        receiver = active_ai_mng::ins.get();
    }
    // Counts only what new_pos allocates. The time measured covers sync as well.
    long allocations = 0;
    for (auto _ : state) {
        {
            // Neither world is stepped in the loop, so the zombies stay where they were and the
            // rounds stay comparable.
            World::Scope scope(*host);
            sender->sync();
        }
        World::Scope scope(*guest);
        const long before = allocation_count();
        receiver->new_pos(sender->overall);
        allocations += allocation_count() - before;
        benchmark::DoNotOptimize(receiver->total_active_zombies.data());
    }
    state.counters["zombies"] = static_cast<double>(receiver->total_active_zombies.size());
    state.counters["bytes"] = static_cast<double>(sender->overall.size());
    // kAvgIterations divides the sum by the number of rounds: 500 allocations in 100 rounds are
    // reported as 5.
    state.counters["allocs_per_apply"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SnapshotOfTwentyZombiesBuiltAndApplied)->Unit(benchmark::kMicrosecond);

} // namespace
