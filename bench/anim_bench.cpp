// A full wave's worth of animated characters: locomotion blends, looping footstep events and root
// motion handed to a brain, stepped as the frame does.
#include "platform/anim/animator.h"
#include "platform/core/world.h"

#include <benchmark/benchmark.h>

namespace {
// The animator reaches this component in two ways: through the root motion listener interface, and
// by the name "playfootstep", which operations registers. That string must match the event name on
// the walk and run clips.
class bench_brain : public plat::Component, public plat::RootMotionListener {
public:
    float speed = 0;
    int steps = 0;
    // The length of the animator's delta is stored as it is, not divided by time.
    void on_root_motion() override { speed = get<plat::Animator>()->delta_position().length(); }
    void playfootstep() { ++steps; }
    static void operations(plat::Ops<bench_brain>& o) { o("playfootstep", &bench_brain::playfootstep); }
};
PLAT_COMPONENT(bench_brain)

void zombie(plat::Animator& a) {
    a.add_parameter("state", plat::AnimParamType::Int);
    a.add_parameter("speed", plat::AnimParamType::Float).f = 0.7f;
    a.add_parameter("hit", plat::AnimParamType::Trigger);
    a.add_clip("idle", 2, true);
    a.add_clip("walk", 1, true).event("playfootstep", 0.1f).event("playfootstep", 0.6f).root_velocity = {
        0, 0, 1.5f};
    a.add_clip("run", 0.7f, true).event("playfootstep", 0.2f).root_velocity = {0, 0, 4};
    a.add_clip("hit", 0.5f);
    plat::AnimLayer& l = a.add_layer("Base");
    l.add_state("idle", "idle").add_transition("move").when("state", plat::AnimCompare::Equals, 3);
    plat::AnimState& move = l.add_state("move");
    move.blend_param = "speed";
    // At the speed of 0.7 set above, the value lies between the points 0 and 1, so both clips take
    // part in the blend.
    move.blend = {{"walk", 0}, {"run", 1}};
    move.add_transition("idle").when("state", plat::AnimCompare::NotEqual, 3).fade(0.2f);
    // This clip does not loop and its way out tests no parameter.
    l.add_state("hit", "hit").add_transition("move").at_exit(1).fade(0.1f);
    l.add_any_state("hit").when("hit");
}

void BM_AnimateCharacters(benchmark::State& state) {
    plat::World world;
    std::vector<plat::Animator*> all;
    for (int i = 0; i < state.range(0); ++i) {
        plat::SceneObject& o = world.create("zombie");
        o.add<bench_brain>();
        plat::Animator& a = o.add<plat::Animator>();
        zombie(a);
        // The parameter must exist first, so this follows zombie(). 3 is the value that leads from
        // idle to move.
        a.set_int("state", 3);
        all.push_back(&a);
    }
    long frame = 0;
    for (auto _ : state) {
        // Stepping by 30 reaches only some characters: with 20 of them the index alternates
        // between 10 and 0, with 50 it visits 30, 10, 40, 20 and 0.
        if (++frame % 30 == 0) all[static_cast<size_t>(frame) % all.size()]->set_trigger("hit");
        world.step(1.0f / 60);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AnimateCharacters)->Arg(20)->Arg(50)->Arg(100)->Arg(200);
} // namespace
