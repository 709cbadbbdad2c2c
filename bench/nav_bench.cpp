// Agents in a level-sized world: a 200 x 200 yard with 300 crates, baked once; zombies chasing
// players who keep moving, stepped as the frame does; the nearest-walkable-point query the roaming
// brain asks; the bake itself, at once and one frame's slice of it; and the built-in level's bake.
#include "platform/core/world.h"
#include "platform/data/data.h"
#include "platform/nav/nav.h"
#include "platform/nav/nav_agent.h"
#include "platform/physics/collider.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace plat;

NavGeometry level_geometry(Random& r) {
    NavGeometry g;
    add_box_surface(g, {0, -0.5f, 0}, {200, 1, 200});
    for (int i = 0; i < 300; ++i)
        add_box_surface(g, {r.range(-95.0f, 95.0f), 1, r.range(-95.0f, 95.0f)},
                        {r.range(1.0f, 6.0f), 2, r.range(1.0f, 6.0f)},
                        Quat::euler(0, r.range(0.0f, 360.0f), 0));
    return g;
}

void BM_NavBake(benchmark::State& state) {
    World world;
    const NavGeometry g = level_geometry(world.random());
    Nav& nav = world.service<Nav>();
    for (auto _ : state) benchmark::DoNotOptimize(nav.bake(g));
    state.counters["polygons"] = nav.polygon_count();
}
BENCHMARK(BM_NavBake)->Unit(benchmark::kMillisecond)->Iterations(3);

// What a frame pays while the yard bakes over frames, at the default tiles a frame; starting a
// bake again (sorting the triangles into tiles) is left out.
void BM_SlicedBakeStep(benchmark::State& state) {
    World world;
    const NavGeometry g = level_geometry(world.random());
    Nav& nav = world.service<Nav>();
    long steps = 0, bakes = 0;
    for (auto _ : state) {
        if (!nav.baking()) {
            state.PauseTiming();
            nav.begin_bake(g);
            ++bakes;
            state.ResumeTiming();
        }
        nav.bake_step();
        ++steps;
    }
    state.counters["frames_a_bake"] = static_cast<double>(steps) / static_cast<double>(bakes);
}
BENCHMARK(BM_SlicedBakeStep)->Unit(benchmark::kMicrosecond);

// What baking the built-in level costs the frame that does it.
void BM_BakeTheBuiltInLevel(benchmark::State& state) {
    World world;
    data::install(world, HOLDOUT_DATA_DIR);
    if (!world.load_scene_now(0)) return state.SkipWithError("the built-in level did not load");
    Nav& nav = world.service<Nav>();
    for (auto _ : state) benchmark::DoNotOptimize(nav.bake_scene());
    state.counters["polygons"] = nav.polygon_count();
}
BENCHMARK(BM_BakeTheBuiltInLevel)->Unit(benchmark::kMillisecond);

struct Chase {
    World world;
    std::vector<NavAgent*> zombies;
    std::vector<SceneObject*> players;

    explicit Chase(int n) {
        Random& r = world.random();
        world.service<Nav>().bake(level_geometry(r));
        for (int i = 0; i < 4; ++i) {
            players.push_back(&world.create("player"));
            players.back()->set_position({r.range(-60.0f, 60.0f), 0, r.range(-60.0f, 60.0f)});
        }
        for (int i = 0; i < n; ++i) {
            SceneObject& z = world.create("zombie " + std::to_string(i));
            z.set_position({r.range(-90.0f, 90.0f), 0, r.range(-90.0f, 90.0f)});
            auto& a = z.add<NavAgent>();
            a.speed = 4.5f;
            a.stopping_distance = 1.5f;
            zombies.push_back(&a);
        }
        world.step(1.0f / 60);
    }
};

// Every zombie asks for its player's position each frame, as the chasing brain does.
void BM_AgentsChasing(benchmark::State& state) {
    Chase c(static_cast<int>(state.range(0)));
    long frame = 0;
    for (auto _ : state) {
        ++frame;
        for (size_t i = 0; i < c.players.size(); ++i) {
            // Running round a circle of 60 at 5 units a second.
            const float a = static_cast<float>(frame) * (5.0f / 60 / 60) + static_cast<float>(i);
            c.players[i]->set_position({60 * std::cos(a), 0, 60 * std::sin(a)});
        }
        for (size_t i = 0; i < c.zombies.size(); ++i)
            c.zombies[i]->set_destination(*c.players[i % c.players.size()]);
        c.world.step(1.0f / 60);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["on_mesh"] = c.world.service<Nav>().agent_count();
}
BENCHMARK(BM_AgentsChasing)->Arg(20)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_NearestWalkablePoint(benchmark::State& state) {
    Chase c(1);
    Nav& nav = c.world.service<Nav>();
    Random& r = c.world.random();
    const float radius = static_cast<float>(state.range(0));
    int found = 0;
    for (auto _ : state) {
        const Vec3 p = r.inside_unit_sphere() * 100;
        found += nav.nearest_point(p, radius, walkable_areas).has_value();
    }
    state.counters["found_ratio"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_NearestWalkablePoint)->Arg(5)->Arg(100);

} // namespace
