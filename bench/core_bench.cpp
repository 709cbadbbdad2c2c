// The frame loop itself, a copy of a small hierarchy, and the pool's hand-out of an effect.
#include "bench/allocations.h"
#include "flow/destroythisintime.h"
#include "flow/obj_pool.h"
#include "platform/core/world.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
class spinner : public plat::Component {
public:
    float angle = 0;
    void on_update() override {
        angle += 90 * world().dt();
        object().local_rotation = plat::Quat::euler(0, angle, 0);
    }
};
PLAT_COMPONENT(spinner)
} // namespace

// A frame of a world with this many objects, each a parent and a child with a component each.
static void BM_FrameOfObjects(benchmark::State& state) {
    plat::World w;
    for (int i = 0; i < state.range(0); ++i) {
        plat::SceneObject& o = w.create("o");
        o.add<spinner>();
        w.create("c", &o).add<spinner>();
    }
    w.step(0.016f);
    for (auto _ : state) w.step(0.016f);
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_FrameOfObjects)->Arg(100)->Arg(1000);

static void BM_CopyHierarchy(benchmark::State& state) {
    plat::World w;
    plat::SceneObject& t = w.create_template_object("t");
    t.add<spinner>();
    for (int i = 0; i < 4; ++i) w.create_template_object("part", &t).add<spinner>();
    for (auto _ : state) {
        plat::SceneObject* c = w.instantiate(t, plat::Vec3{}, plat::Quat::identity());
        w.destroy(c);
        w.step(0);
    }
}
BENCHMARK(BM_CopyHierarchy);

// Counts every allocation of the benchmark program, so a benchmark can report its own. The
// replacement pair is malloc and free on both sides, which the compiler cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> g_allocations{0};
} // namespace
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
long allocation_count() {
    return g_allocations.load();
}
// The nothrow forms too (temporary buffers of stable sorts use them), so every block is freed the
// way it was taken.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

// A shot's effect taken from a well-stocked pool and given back: no copy is made, and the budget
// is no allocation per shot while the list holds 3 or more.
static void BM_PoolTakeAndReturn(benchmark::State& state) {
    plat::World w;
    plat::World::Scope scope(w);
    plat::SceneObject& bullet = w.create_template_object("bullet");
    bullet.add<destroythisintime>().pool_destroy = true;
    obj_pool* pool;
    {
        plat::World::Building b(w);
        pool = &w.create("pool").add<obj_pool>();
        pool->capacity = 8;
        pool->GO_for_load.push_back(plat::Template{"bullet", &bullet});
    }
    for (int i = 0; i < 10; ++i) w.step(0.016f);
    // Warm up: the lists have grown to what they will hold.
    for (int i = 0; i < 16; ++i)
        pool->Destroy(pool->instantiate("bullet", plat::Vec3{}, plat::Quat::identity()));
    long shots = 0;
    const long before = g_allocations.load();
    for (auto _ : state) {
        plat::SceneObject* o = pool->instantiate("bullet", plat::Vec3{1, 2, 3}, plat::Quat::identity());
        pool->Destroy(o);
        ++shots;
    }
    state.counters["allocations_per_shot"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(shots ? shots : 1);
}
BENCHMARK(BM_PoolTakeAndReturn);

namespace {
// A chain of objects `depth` deep, each turned and offset from its parent like a rig's bones.
plat::SceneObject& make_chain(plat::World& w, int depth) {
    plat::SceneObject* o = &w.create("bone");
    for (int i = 1; i < depth; ++i) {
        o = &w.create("bone", o);
        o->local_position = plat::Vec3{0, 0.1f, 0.05f};
        o->local_rotation = plat::Quat::euler(0, 3, 1);
    }
    return *o;
}

class idle_routine : public plat::Component {
public:
    plat::Routine loop() {
        for (;;) co_await plat::next_frame();
    }
};
PLAT_COMPONENT(idle_routine)
} // namespace

// The deepest object's world position and rotation read while nothing moves.
static void BM_DeepPositionReadAtRest(benchmark::State& state) {
    plat::World w;
    plat::SceneObject& leaf = make_chain(w, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(leaf.position());
        benchmark::DoNotOptimize(leaf.rotation());
    }
}
BENCHMARK(BM_DeepPositionReadAtRest)->Arg(4)->Arg(16)->Arg(64);

// The root moves, then the deepest object's world position is read.
static void BM_DeepPositionReadAfterTheRootMoves(benchmark::State& state) {
    plat::World w;
    plat::SceneObject& leaf = make_chain(w, static_cast<int>(state.range(0)));
    plat::SceneObject* root = leaf.root();
    float x = 0;
    for (auto _ : state) {
        root->local_position = plat::Vec3{x += 0.01f, 0, 0};
        benchmark::DoNotOptimize(leaf.position());
    }
}
BENCHMARK(BM_DeepPositionReadAfterTheRootMoves)->Arg(4)->Arg(16)->Arg(64);

// Whether the deepest object is active, asked as every per-frame call does.
static void BM_DeepActiveInHierarchy(benchmark::State& state) {
    plat::World w;
    plat::SceneObject& leaf = make_chain(w, static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(leaf.active_in_hierarchy());
}
BENCHMARK(BM_DeepActiveInHierarchy)->Arg(4)->Arg(64);

// An object of 10 components turned off and on while 1000 routines of other objects run.
static void BM_DeactivateBesideManyRoutines(benchmark::State& state) {
    plat::World w;
    for (int i = 0; i < 1000; ++i) {
        auto& r = w.create("r").add<idle_routine>();
        w.start_routine(r, r.loop());
    }
    plat::SceneObject& o = w.create("o");
    for (int i = 0; i < 10; ++i) o.add<spinner>();
    w.step(0.016f);
    for (auto _ : state) {
        o.set_active(false);
        o.set_active(true);
    }
}
BENCHMARK(BM_DeactivateBesideManyRoutines);
