// Wave zombies hunting: their brains, observation volumes, agents and animation, as the frame runs
// them. First wave 8 on the built-in level (24 of the stronger zombie after one character), then a
// large walled yard with more and more zombies, to show how the cost of a frame grows with them.
#include "combat/stats.h"
#include "enemies/intelligence_navmesh.h"
#include "enemies/wave_mng.h"
#include "flow/layers.h"
#include "platform/core/world.h"
#include "platform/data/data.h"
#include "platform/nav/nav.h"
#include "platform/net/net.h"
#include "platform/physics/character_controller.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace plat;

constexpr float frame = 1.0f / 60;

// One hunt: setup code fills in the player, the circle and the zombies, then calls step() once per
// frame. The world is declared first because scope is built from it, and members are destroyed in
// reverse order, so the references and the scope go before the world does.
struct Hunt {
    World w{{7, "bench"}};
    World::Scope scope{w};
    Ref<SceneObject> player;
    std::vector<Ref<SceneObject>> zombies;
    Vec3 centre;
    float radius = 10;
    long frames = 0;

    // Deals the zombies out over the points in turn, starting again at the first when there are
    // more zombies than points. The list must not be empty when n is above 0, since the index is
    // taken modulo its size.
    void make_zombies(int n, const std::string& path, const std::vector<Vec3>& at) {
        Net& net = w.service<Net>();
        for (int i = 0; i < n; ++i) {
            SceneObject* z = net.instantiate(path, at[static_cast<size_t>(i) % at.size()], Quat::identity());
            // A failed creation is skipped, so zombies can end up holding fewer than n.
            if (!z) continue;
            z->get<intelligence_navmesh>()->TARGET = player.get();
            zombies.emplace_back(z);
        }
    }
    // The character runs round a circle and cannot die, so the hunt never ends.
    void step() {
        ++frames;
        // Dividing by the radius keeps the running speed at 4 units per second on a circle of any
        // size. With radius 10 the angle grows by about 0.0067 each frame, an arc of about 0.067
        // units.
        const float a = static_cast<float>(frames) * (4.0f * frame / radius);
        if (SceneObject* p = player.get()) {
            p->set_position(centre + Vec3(radius * std::cos(a), 0, radius * std::sin(a)));
            // Health is put back before each step, so damage does not add up from frame to frame.
            p->get<stats>()->health = 100;
        }
        w.step(frame);
    }
    [[nodiscard]] int hunting() const {
        int n = 0;
        for (const auto& z : zombies)
            if (z) {
                const AIState s = z->get<intelligence_navmesh>()->state;
                // The comparison adds 1 or 0. References whose zombie is gone were passed over
                // above.
                n += s == AIState::chase || s == AIState::attack;
            }
        return n;
    }
};

void BM_WaveEightHuntsOneCharacterOnTheBuiltInLevel(benchmark::State& state) {
    Hunt h;
    data::install(h.w, HOLDOUT_DATA_DIR);
    if (!h.w.load_scene_now(0)) return state.SkipWithError("the built-in level did not load");
    h.w.step(frame);
    h.w.find("game_manager")->send("beginsingleplayer");
    for (int i = 0; i < 10; ++i) h.w.step(frame);
    // The character is looked up only after the ten frames that follow the start message.
    h.player = h.w.find_with_tag("Player").empty() ? nullptr : h.w.find_with_tag("Player").front();
    wave_mng* waves = wave_mng::ins.get();
    if (!h.player || !waves) return state.SkipWithError("no character or no waves");
    waves->set_enabled(false); // the bench makes wave 8 itself, all at once
    std::vector<Vec3> points;
    for (const auto& p : waves->s_p)
        if (p) points.push_back(p->position());
    h.centre = {0, 0, -5};
    h.make_zombies(waves->zombie_per_wave * 8, "ai/Zombie", points);
    // Two seconds of game time pass before timing starts, so the hunt is under way.
    for (int i = 0; i < 120; ++i) h.step();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) h.step();
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    // The budget of a frame with a full wave is well under 1 ms.
    state.counters["of_1ms_budget"] = spent.count() / static_cast<double>(state.iterations());
    state.counters["zombies"] = static_cast<double>(h.zombies.size());
    // Counted once after the last frame; a low number means the timed frames held little hunting.
    state.counters["hunting"] = h.hunting();
}
BENCHMARK(BM_WaveEightHuntsOneCharacterOnTheBuiltInLevel)->Unit(benchmark::kMicrosecond);

// A 200 x 200 yard fenced in, with 120 walls and crates, baked once.
std::string large_level(Random& r) {
    std::string boxes =
        R"({"center": [0, 1.5, 100], "size": [202, 3, 1]}, {"center": [0, 1.5, -100], "size": [202, 3, 1]},
        {"center": [100, 1.5, 0], "size": [1, 3, 202]}, {"center": [-100, 1.5, 0], "size": [1, 3, 202]})";
    for (int i = 0; i < 120; ++i) {
        const float x = r.range(-90.0f, 90.0f), z = r.range(-90.0f, 90.0f);
        if (std::abs(x) < 20 && std::abs(z) < 20) continue; // the character's ground stays open
        boxes += ", {\"center\": [" + std::to_string(x) + ", 1, " + std::to_string(z) + "], \"size\": [" +
                 std::to_string(r.range(1.0f, 8.0f)) + ", 2, " + std::to_string(r.range(1.0f, 3.0f)) +
                 "], \"euler\": [0, " + std::to_string(r.range(0.0f, 360.0f)) + ", 0]}";
    }
    // The zombies' observation volumes see only the character (all of it on its layer).
    return R"({"layers": [{"layer": )" + std::to_string(layers::observation) + R"(, "touches": [)" +
           std::to_string(layers::characters) + R"(]}],
        "objects": [
        {"name": "ground", "tag": "terrain", "components": [
            {"type": "BoxCollider", "fields": {"size": [200, 1, 200], "center": [0, -0.5, 0]}}]},
        {"name": "walls", "components": [{"type": "MeshCollider", "fields": {"boxes": [)" +
           boxes + "]}}]}]}";
}

// The large yard with `n` zombies chasing one character from a ring 50 units out, warmed up.
struct LargeHunt : Hunt {
    bool ready = false;

    explicit LargeHunt(int n) {
        data::install(w, HOLDOUT_DATA_DIR);
        if (!data::load_scene_text(w, large_level(w.random()), "scenes/large.json", HOLDOUT_DATA_DIR)) return;
        w.service<Nav>().bake_scene();
        Net& net = w.service<Net>();
        net.set_offline(true);
        net.join_or_create("asas");
        for (int i = 0; i < 5; ++i) w.step(frame);
        {
            World::Building b(w);
            SceneObject& p = w.create("hero");
            p.tag = "Player";
            p.set_layer(layers::characters);
            auto& cc = p.add<CharacterController>();
            cc.radius = 0.35f;
            cc.height = 1.8f;
            cc.center = {0, 0.9f, 0};
            p.add<NetIdentity>().id = 50;
            p.add<stats>().health = 100;
            player = &p;
        }
        radius = 15;
        std::vector<Vec3> ring;
        for (int i = 0; i < 16; ++i) {
            const float a = static_cast<float>(i) * 0.3927f;
            ring.push_back({50 * std::cos(a), 0, 50 * std::sin(a)});
        }
        make_zombies(n, "ai/Zombie1", ring);
        for (int i = 0; i < 120; ++i) step();
        ready = true;
    }
};

void BM_ZombiesHuntOneCharacterOnALargeLevel(benchmark::State& state) {
    LargeHunt h(static_cast<int>(state.range(0)));
    if (!h.ready) return state.SkipWithError("the large level did not load");
    for (auto _ : state) h.step();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["hunting"] = h.hunting();
}
BENCHMARK(BM_ZombiesHuntOneCharacterOnALargeLevel)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Unit(benchmark::kMicrosecond);

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Kept out of line, one per count, so that a profiler can count what each runs:
//   valgrind --tool=callgrind --toggle-collect='*measured_hunt_frames*' holdout-bench
//       --benchmark_filter=ZombieScaling, then callgrind_annotate --inclusive=yes
template <int N> [[gnu::noinline]] void measured_hunt_frames(LargeHunt& h, int frames) {
    for (int i = 0; i < frames; ++i) h.step();
}
using Measure = void (*)(LargeHunt&, int);

// How the frame grows with the zombies: the thread's time per frame for 16 to 256 of them, each
// the best of a few runs (other work on the machine only ever adds), and the ratio 128 : 16. A frame
// that grew with the square would be 64 times the dearer; scripts/frame-instructions counts the
// same frames in instructions, where the budget of 9 is set.
void BM_ZombieScaling(benchmark::State& state) {
    const int counts[] = {16, 32, 64, 128, 256};
    const Measure measures[] = {measured_hunt_frames<16>, measured_hunt_frames<32>, measured_hunt_frames<64>,
                                measured_hunt_frames<128>, measured_hunt_frames<256>};
    double per_frame[std::size(counts)] = {};
    // Under a profiler one run is enough: instructions do not vary from run to run.
    const char* runs_text = std::getenv("HOLDOUT_SCALING_RUNS");
    const int runs = runs_text ? std::clamp(std::atoi(runs_text), 1, 100) : 5;
    for (auto _ : state) {
        for (size_t k = 0; k < std::size(counts); ++k) {
            LargeHunt h(counts[k]);
            if (!h.ready) return state.SkipWithError("the large level did not load");
            double best = 1e9;
            for (int run = 0; run < runs; ++run) {
                const double t0 = thread_seconds();
                measures[k](h, 60);
                best = std::min(best, (thread_seconds() - t0) / 60);
            }
            per_frame[k] = best;
        }
    }
    for (size_t k = 0; k < std::size(counts); ++k)
        std::printf("zombies: %d frame %.0f us\n", counts[k], per_frame[k] * 1e6);
    // The time grows a little faster than the work (more zombies, fewer cache hits); the budget is
    // on the instructions, which scripts/frame-instructions counts.
    const double ratio = per_frame[0] > 0 ? per_frame[3] / per_frame[0] : 0;
    std::printf("zombies: 128:16 time ratio %.1f\n", ratio);
    state.counters["ratio_128_16"] = ratio;
}
BENCHMARK(BM_ZombieScaling)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
