// One shot, from the fire input to the line test and the calls it makes, on the weapon range of
// the weapon tests: each iteration is the character's frame in which a rifle held on fire shoots.
// The frames between two shots (where the effects go back to the pool) are not timed.
// Budget: none for a shot at a wall or at nothing once the pool's lists are filled (the hit
// effects of a shot at an enemy are new objects, so that case allocates by design).
#include "bench/allocations.h"
#include "tests/items/range.h"

#include <benchmark/benchmark.h>

namespace {

enum class Target { nothing, wall, zombie };

void shots(benchmark::State& state, Target target) {
    range::Solo s;
    plat::World& w = s.world();
    plat::World::Scope scope(w);
    w.find("console")->get<g_console>()->infinite_ammo = true;
    {
        plat::World::Building b(w);
        if (target == Target::wall) {
            plat::SceneObject& wall = w.create("wall");
            wall.set_position({0.6f, 1.5f, 8});
            wall.add<plat::BoxCollider>().size = {4, 4, 0.2f};
        }
    }
    if (target == Target::zombie) w.find("zombie")->set_active(true);
    range::arm(*s.me, 0.1f);
    p_items& inv = s.inv();
    s.touch().press_button(0);
    for (int i = 0; i < 64 * 7; ++i) w.step(range::dt); // warm up: pool lists at their size
    long n = 0;
    long counted = 0;
    for (auto _ : state) {
        // The frames between two shots of the rifle, not timed: effects go back to the pool.
        state.PauseTiming();
        for (int i = 0; i < 6; ++i) w.step(range::dt);
        inv.canacctack = true;
        state.ResumeTiming();
        const long before = allocation_count();
        inv.on_update(); // fire held: the attack, the shot event, the line test and its calls
        counted += allocation_count() - before;
        ++n;
    }
    state.counters["allocations_per_shot"] = static_cast<double>(counted) / static_cast<double>(n ? n : 1);
}

void BM_ShotAtNothing(benchmark::State& state) {
    shots(state, Target::nothing);
}
void BM_ShotAtAWall(benchmark::State& state) {
    shots(state, Target::wall);
}
void BM_ShotAtAnEnemy(benchmark::State& state) {
    shots(state, Target::zombie);
}

} // namespace

BENCHMARK(BM_ShotAtNothing);
BENCHMARK(BM_ShotAtAWall);
BENCHMARK(BM_ShotAtAnEnemy);
