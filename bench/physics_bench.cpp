// Physics in a level-sized world: a 200 x 200 yard of terrain triangles with 300 crates and walls,
// 60 trigger volumes, 16 players and 20 zombies, each a controller with twelve kinematic bones and
// a trigger around it. Ray casts and line tests as shots and sight tests make them; a whole frame
// with every character walking.
#include "platform/core/world.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace plat;

// The constructor builds the whole yard, and the benchmarks then work from walkers and the two ray
// lists. The walkers are plain pointers to components in the world, so they hold only while those
// characters exist. ray_from and ray_dir are parallel: index k in both makes one ray.
struct Level {
    World world;
    std::vector<CharacterController*> walkers;
    std::vector<Vec3> ray_from, ray_dir;

    Level() {
        // Terrain: a 100 x 100 grid of gentle bumps, 20000 triangles.
        SceneObject& ground = world.create("terrain");
        ground.tag = "terrain";
        auto& mesh = ground.add<MeshCollider>();
        const int n = 100;
        const float cell = 2.0f;
        // Inclusive bounds, because 100 cells need 101 vertices a side: 10201 in all, running from
        // -100 to 100 on x and z.
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x)
                mesh.vertices.push_back(
                    {(x - n / 2) * cell, 0.3f * std::sin(x * 0.3f) * std::cos(z * 0.2f), (z - n / 2) * cell});
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x) {
                // A row holds n + 1 vertices, so c lies one row past a. For x = 0, z = 1 the
                // corners are 101, 102, 202 and 203. Both triangles wind the same way, with the
                // right-hand normal pointing up; swapping two indices would turn one over.
                const int a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
                mesh.indices.insert(mesh.indices.end(), {a, c, b, b, c, d});
            }
        // All placements draw from this one generator in turn, so adding or reordering a draw
        // moves everything placed after it and makes timings hard to compare with earlier runs.
        Random& r = world.random();
        for (int i = 0; i < 300; ++i) {
            SceneObject& o = world.create("crate " + std::to_string(i));
            // A 6 x 6 crate reaches about 4.24 from its middle to a corner, so at 95 it still ends
            // inside the yard's edge at 100, whatever its turn.
            o.set_position({r.range(-95.0f, 95.0f), 1, r.range(-95.0f, 95.0f)});
            o.set_euler_angles({0, r.range(0.0f, 360.0f), 0});
            o.add<BoxCollider>().size = {r.range(1.0f, 6.0f), 2, r.range(1.0f, 6.0f)};
        }
        for (int i = 0; i < 60; ++i) {
            SceneObject& o = world.create("spawn point " + std::to_string(i));
            o.set_position({r.range(-95.0f, 95.0f), 1, r.range(-95.0f, 95.0f)});
            auto& b = o.add<BoxCollider>();
            b.size = {4, 2, 4};
            b.is_trigger = true;
        }
        // Players come first, so walkers 0 to 15 are players and 16 to 35 zombies.
        for (int i = 0; i < 36; ++i) character(i < 16 ? "player" : "zombie", r);
        // Drawn ahead, so the timed loops pay for no random numbers. The directions are normalized
        // so that a cast's length is in world units.
        for (int i = 0; i < 256; ++i) {
            ray_from.push_back({r.range(-90.0f, 90.0f), r.range(0.5f, 3.0f), r.range(-90.0f, 90.0f)});
            ray_dir.push_back(
                Vec3{r.range(-1.0f, 1.0f), r.range(-0.2f, 0.05f), r.range(-1.0f, 1.0f)}.normalized());
        }
        // Steps once with everything in place, so the first benchmark doesn't query a world that
        // has never run. 0.02 s is a whole step at 50 Hz; a 1/60 s frame is shorter.
        world.step(0.02f);
    }

    // The name picks the layer and the trigger's radius, and any name but "player" gets the
    // zombie's values.
    void character(const std::string& name, Random& r) {
        SceneObject& root = world.create(name);
        root.set_position({r.range(-80.0f, 80.0f), 0.5f, r.range(-80.0f, 80.0f)});
        // BM_RaycastUnlimited selects layer 11 in its mask, so change the two together.
        root.set_layer(name == "player" ? 11 : 19);
        auto& cc = root.add<CharacterController>();
        cc.radius = 0.35f;
        cc.height = 1.8f;
        // Half the height, which puts the controller's bottom at the root's own position.
        cc.center = {0, 0.9f, 0};
        walkers.push_back(&cc);
        for (int b = 0; b < 12; ++b) {
            SceneObject& bone = world.create("bone", &root);
            // Spreads the bones over three columns, x = -0.1, 0 and 0.1, rising from 0.2 to 1.63
            // within the controller's height.
            bone.local_position = {0.1f * (b % 3 - 1), 0.2f + 0.13f * b, 0};
            auto& cap = bone.add<CapsuleCollider>();
            cap.radius = 0.1f;
            cap.height = 0.4f;
            // Kinematic bodies follow their transforms instead of being simulated, so moving the
            // root carries twelve capsules with it.
            bone.add<Rigidbody>().is_kinematic = true;
        }
        SceneObject& aware = world.create("awareness", &root);
        auto& s = aware.add<SphereCollider>();
        s.radius = name == "player" ? 15.0f : 6.0f;
        s.is_trigger = true;
    }
};

// Built on the first call, ahead of that benchmark's timed loop, then shared by all of them.
// Walkers stay where an earlier benchmark left them, so running only some benchmarks changes the
// starting positions of the rest.
Level& level() {
    static Level l;
    return l;
}

void BM_Raycast(benchmark::State& state) {
    Level& l = level();
    Physics& p = l.world.service<Physics>();
    size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        const size_t k = i++ % l.ray_from.size();
        hits += p.raycast(l.ray_from[k], l.ray_dir[k], static_cast<float>(state.range(0))).has_value();
    }
    // Shows how much of the time went on real hits: 64 hits in 256 casts gives 0.25.
    state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Raycast)->Arg(10)->Arg(100);

void BM_RaycastUnlimited(benchmark::State& state) {
    Level& l = level();
    Physics& p = l.world.service<Physics>();
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ % l.ray_from.size();
        benchmark::DoNotOptimize(
            p.raycast(l.ray_from[k], l.ray_dir[k], unlimited, layer_bit(11) | layer_bit(0)));
    }
}
BENCHMARK(BM_RaycastUnlimited);

void BM_LinecastShot(benchmark::State& state) {
    Level& l = level();
    Physics& p = l.world.service<Physics>();
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ % l.walkers.size();
        const Vec3 from = l.walkers[k]->object().position() + Vec3{0, 1.5f, 0};
        // Aims at the walker seven places on, wrapping round: 30 aims at 1. With 36 walkers an
        // offset of 7 never picks the shooter itself.
        const Vec3 to = l.walkers[(k + 7) % l.walkers.size()]->object().position() + Vec3{0, 1.2f, 0};
        benchmark::DoNotOptimize(p.linecast(from, to, all_layers));
    }
}
BENCHMARK(BM_LinecastShot);

void BM_OverlapSphere(benchmark::State& state) {
    Level& l = level();
    Physics& p = l.world.service<Physics>();
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ % l.ray_from.size();
        benchmark::DoNotOptimize(p.overlap_sphere(l.ray_from[k], 2.0f));
    }
}
BENCHMARK(BM_OverlapSphere);

void BM_ControllerMove(benchmark::State& state) {
    Level& l = level();
    size_t i = 0;
    for (auto _ : state) {
        CharacterController* c = l.walkers[i++ % l.walkers.size()];
        // Each walker's turn comes every 36 calls, so its heading advances 0.36 radians between
        // moves and it circles within about 0.14 of its centre unless something blocks it. The
        // world isn't stepped, which leaves the cost of move alone.
        const float a = static_cast<float>(i) * 0.01f;
        c->move({0.05f * std::cos(a), -0.05f, 0.05f * std::sin(a)});
    }
}
BENCHMARK(BM_ControllerMove);

// A frame: every character walks, the physics steps at 50 Hz inside a 60 Hz frame.
void BM_FrameWithCharactersWalking(benchmark::State& state) {
    Level& l = level();
    long frame = 0;
    for (auto _ : state) {
        ++frame;
        for (size_t k = 0; k < l.walkers.size(); ++k) {
            // The heading turns 0.01 radians a frame, so a free walker follows a circle of radius
            // 6 at 3.6 units a second; the 40 sets neighbours 0.4 radians apart.
            const float a = static_cast<float>(frame + static_cast<long>(k) * 40) * 0.01f;
            l.walkers[k]->move({0.06f * std::cos(a), -0.05f, 0.06f * std::sin(a)});
        }
        // Six frames make 0.1 s, or five physics steps, so the cost varies from frame to frame and
        // the reported time is an average.
        l.world.step(1.0f / 60);
    }
    // The level adds 1 + 300 + 60 + 36 x 13 = 829 colliders, besides the 36 controllers.
    state.counters["colliders"] = l.world.service<Physics>().collider_count();
}
BENCHMARK(BM_FrameWithCharactersWalking)->Unit(benchmark::kMicrosecond);

// The same, with the characters placed by hand (as other peers' copies are): the cost of the step.
void BM_FrameWithCopiesPlaced(benchmark::State& state) {
    Level& l = level();
    long frame = 0;
    for (auto _ : state) {
        ++frame;
        for (size_t k = 0; k < l.walkers.size(); ++k) {
            SceneObject& o = l.walkers[k]->object();
            const float a = static_cast<float>(frame + static_cast<long>(k) * 40) * 0.01f;
            // Takes the same horizontal steps as the walking benchmark but sets the position
            // directly, without move's collision handling, so the height stays as it was and
            // crates don't stop anyone.
            o.set_position(o.position() + Vec3{0.06f * std::cos(a), 0, 0.06f * std::sin(a)});
        }
        l.world.step(1.0f / 60);
    }
}
BENCHMARK(BM_FrameWithCopiesPlaced)->Unit(benchmark::kMicrosecond);

} // namespace
