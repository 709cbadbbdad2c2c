// What a frame costs at rest and under load, with the allocations it makes beside the time; how
// destruction and unloading grow with the scene; what one remote delivery through the hub costs
// against a decode alone of its bytes.
#include "bench/allocations.h"
#include "platform/core/world.h"
#include "platform/data/data.h"
#include "platform/net/hub.h"
#include "platform/net/message.h"
#include "platform/net/net.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class walker : public plat::Component {
public:
    float t = 0;
    void on_update() override {
        t += world().dt();
        object().local_position = plat::Vec3{t, 0, 0.5f * t};
    }
};
PLAT_COMPONENT(walker)

// Reads where its object stands after the frame's movement, as drawing and sound do.
class follower : public plat::Component {
public:
    plat::Vec3 seen;
    void on_late_update() override { seen = object().position(); }
};
PLAT_COMPONENT(follower)

// What a destroyed or unloaded object carries, so the world's component lists are in the count.
class ballast : public plat::Component {};
PLAT_COMPONENT(ballast)

// A remote call's receiver in the hub room.
class bench_listener : public plat::Component {
public:
    int heard = 0;
    void heard_of(int n) { heard += n; }
    static void operations(plat::Ops<bench_listener>& o) {
        o.remote("heard_of", &bench_listener::heard_of, plat::From::anyone);
    }
};
PLAT_COMPONENT(bench_listener)

// Steps the world once per iteration and reports the allocations per frame beside the time.
void measure_frames(benchmark::State& state, plat::World& w) {
    long frames = 0;
    const long before = allocation_count();
    for (auto _ : state) {
        w.step(1.0f / 60);
        ++frames;
    }
    state.counters["allocations_per_frame"] =
        static_cast<double>(allocation_count() - before) / static_cast<double>(frames ? frames : 1);
}

} // namespace

// The built-in level standing still: the menu up, the pool filled.
static void BM_IdleFrameOfTheBuiltInLevel(benchmark::State& state) {
    plat::World w;
    plat::data::install(w, HOLDOUT_DATA_DIR);
    if (!w.load_scene_now(0)) {
        state.SkipWithError("the built-in level did not load");
        return;
    }
    for (int i = 0; i < 300; ++i) w.step(1.0f / 60);
    measure_frames(state, w);
}
BENCHMARK(BM_IdleFrameOfTheBuiltInLevel);

static void BM_FrameOf200MovingObjects(benchmark::State& state) {
    plat::World w;
    for (int i = 0; i < 200; ++i) w.create("o", &w.create("root")).add<walker>();
    for (int i = 0; i < 10; ++i) w.step(1.0f / 60);
    measure_frames(state, w);
}
BENCHMARK(BM_FrameOf200MovingObjects);

// 200 moving characters, each a rig six bones deep whose hand is read after the frame.
static void BM_FrameOf200MovingRigs(benchmark::State& state) {
    plat::World w;
    for (int i = 0; i < 200; ++i) {
        plat::SceneObject* o = &w.create("root");
        o->add<walker>();
        for (int d = 0; d < 6; ++d) {
            o = &w.create("bone", o);
            o->local_position = plat::Vec3{0, 0.3f, 0.1f};
            o->local_rotation = plat::Quat::euler(5, 10, 0);
        }
        o->add<follower>();
    }
    for (int i = 0; i < 10; ++i) w.step(1.0f / 60);
    measure_frames(state, w);
}
BENCHMARK(BM_FrameOf200MovingRigs);

// One frame that destroys a tenth of the scene's objects.
static void BM_DestroyATenthInOneFrame(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<plat::World>();
        std::vector<plat::SceneObject*> objs;
        objs.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            objs.push_back(&w->create("o"));
            objs.back()->add<ballast>();
        }
        w->step(0.016f);
        for (int i = 0; i < n; i += 10) w->destroy(objs[static_cast<size_t>(i)]);
        state.ResumeTiming();
        w->step(0.016f);
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_DestroyATenthInOneFrame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A hundred objects destroyed in scenes of growing size: a flush costs what it destroys.
static void BM_Destroy100InAScene(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto w = std::make_unique<plat::World>();
    for (int i = 0; i < n; ++i) w->create("o").add<ballast>();
    w->step(0.016f);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<plat::SceneObject*> objs;
        for (int i = 0; i < 100; ++i) {
            objs.push_back(&w->create("doomed"));
            objs.back()->add<ballast>();
        }
        w->step(0.016f);
        for (plat::SceneObject* o : objs) w->destroy(o);
        state.ResumeTiming();
        w->step(0.016f);
    }
}
BENCHMARK(BM_Destroy100InAScene)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

static void BM_UnloadAScene(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<plat::World>();
        w->set_scene_loader([](plat::World&, int) { return true; });
        for (int i = 0; i < n; ++i) w->create("o").add<ballast>();
        w->step(0.016f);
        state.ResumeTiming();
        w->load_scene_now(0);
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_UnloadAScene)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Sixteen peers in a hub room, each making 4 remote calls to all every frame: the cost of one
// delivery (decode, look-up, sender check, call) beside a decode alone of the same bytes into
// kept storage, measured in the same run.
static void BM_HubRoomOf16RemoteCalls(benchmark::State& state) {
    constexpr int peers = 16, calls = 4;
    plat::NetHub hub;
    std::vector<std::unique_ptr<plat::World>> worlds;
    for (int i = 0; i < peers; ++i) {
        worlds.push_back(std::make_unique<plat::World>());
        plat::World& w = *worlds.back();
        hub.attach(w);
        plat::World::Building b(w);
        plat::SceneObject& m = w.create("manager");
        m.add<plat::NetIdentity>().id = 1;
        m.add<bench_listener>();
    }
    auto step = [&](int n) {
        for (int i = 0; i < n; ++i)
            for (auto& w : worlds) w->step(1.0f / 60);
    };
    for (auto& w : worlds) w->service<plat::Net>().connect("eu", "1.0");
    step(3);
    for (auto& w : worlds) w->service<plat::Net>().join_or_create("r");
    step(5);
    auto frame = [&] {
        for (auto& w : worlds) {
            plat::NetIdentity* id = w->find("manager")->get<plat::NetIdentity>();
            for (int c = 0; c < calls; ++c) id->rpc("heard_of", plat::RpcTarget::all, {1});
        }
        for (auto& w : worlds) w->step(1.0f / 60);
    };
    for (int i = 0; i < 30; ++i) frame();
    const double deliveries_per_frame = peers * calls * peers; // each call runs on every peer
    long frames = 0;
    const long before = allocation_count();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        frame();
        ++frames;
    }
    const double per_delivery =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
        (static_cast<double>(frames) * deliveries_per_frame);
    const double allocations = static_cast<double>(allocation_count() - before) /
                               (static_cast<double>(frames) * deliveries_per_frame);
    // The decode alone: the bytes a peer receives for such a call, read into a message kept from
    // one decode to the next, once per delivery.
    const std::vector<uint8_t> message =
        plat::encode(plat::msg::Call{1, 1, "heard_of", plat::RpcTarget::all, false, {1}});
    plat::Message kept{plat::msg::Call{}};
    const long decodes = frames * static_cast<long>(deliveries_per_frame);
    bool ok = true;
    const auto t1 = std::chrono::steady_clock::now();
    for (long i = 0; i < decodes; ++i) {
        benchmark::DoNotOptimize(message.data());
        ok &= plat::decode(message, kept);
        benchmark::ClobberMemory();
    }
    const double per_decode =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t1).count() /
        static_cast<double>(decodes ? decodes : 1);
    if (!ok) state.SkipWithError("the call did not decode");
    const double ratio = per_decode > 0 ? per_delivery / per_decode : 0;
    state.counters["ns_per_delivery"] = per_delivery;
    state.counters["ns_per_decode"] = per_decode;
    state.counters["ratio"] = ratio;
    state.counters["allocations_per_delivery"] = allocations;
    std::printf("hub: %d peers, delivery %.0f ns, decode alone %.0f ns, ratio %.1f, %.0f allocations per "
                "delivery\n",
                peers, per_delivery, per_decode, ratio, allocations);
}
BENCHMARK(BM_HubRoomOf16RemoteCalls)->Unit(benchmark::kMillisecond);
