// One shot, from the fire input to the line test and the calls it makes, on the weapon range of
// the weapon tests. Each iteration is one frame with one shot; allocations are counted per shot.
// Budget: none for a shot at a wall or at nothing once the pool's lists are filled (the hit
// effects of a shot at an enemy are new objects, so that case allocates by design).
#include "bench/allocations.h"
#include "flow/destroythisintime.h"
#include "tests/items/range.h"

#include <benchmark/benchmark.h>

namespace {

enum class Target { nothing, wall, zombie };

void shots(benchmark::State& state, Target target) {
    range::Solo s;
    plat::World& w = s.world();
    plat::World::Scope scope(w);
    // Effects go back to the pool, as the game's templates do.
    for (const char* name : {"bullet", "flash", "impact"}) {
        auto& d = w.find_template(name)->add<destroythisintime>();
        d.timer = 0.05f;
        d.pool_destroy = true;
    }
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
    range::arm(*s.me, 0); // ready again in the frame it fires: one shot every frame
    // What a frame costs without a shot, so that the shot's own share can be told apart.
    constexpr int rest_frames = 64;
    for (int i = 0; i < rest_frames; ++i) w.step(range::dt);
    const long rest_before = allocation_count();
    for (int i = 0; i < rest_frames; ++i) w.step(range::dt);
    const double at_rest = static_cast<double>(allocation_count() - rest_before) / rest_frames;
    s.touch().press_button(0);
    for (int i = 0; i < 64; ++i) w.step(range::dt); // warm up: pool lists at their size
    long n = 0;
    const long before = allocation_count();
    for (auto _ : state) {
        w.step(range::dt);
        ++n;
    }
    const double per_frame =
        static_cast<double>(allocation_count() - before) / static_cast<double>(n ? n : 1);
    state.counters["allocations_per_shot"] = per_frame - at_rest;
    state.counters["allocations_per_frame_at_rest"] = at_rest;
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
