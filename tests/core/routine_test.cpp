// Routines, named delayed operations and repeating timers against a chosen frame time.
#include "platform/core/world.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
// Drives a hand-stepped World with fixed frames and a component that records what ran and when, so
// that each wait and delay can be checked against exact frame numbers. Coroutines are handed to
// start_routine, which runs them to their first wait at once; later parts run inside step. Named
// operations are found through the table that operations fills. Routines and timers are tied to an
// owner, and the tests also check that they end with it.
class stepper : public Component {
public:
    std::vector<std::string> marks;
    int pings = 0;
    Routine steps() {
        marks.push_back("begin@" + std::to_string(world().clock().frame));
        co_await next_frame();
        marks.push_back("next@" + std::to_string(world().clock().frame));
        co_await wait(0.25f);
        marks.push_back("waited@" + std::to_string(world().clock().frame));
        co_await end_of_frame();
        marks.push_back("end@" + std::to_string(world().clock().frame));
    }
    Routine forever() {
        for (;;) {
            ++pings;
            co_await next_frame();
        }
    }
    void ping() { ++pings; }
    static void operations(Ops<stepper>& o) { o("ping", &stepper::ping); }
};
PLAT_COMPONENT(stepper)
} // namespace

TEST(Routines, WaitForFramesSecondsAndEndOfFrame) {
    World world;
    stepper& s = world.create("o").add<stepper>();
    world.start_routine(s, s.steps()); // frame 0: runs to its first wait at once
    // The quarter-second wait starts at 0.1 and is due at 0.35, so the steps to 0.2 and 0.3 pass
    // it by and the one to 0.4 resumes it in frame 4.
    for (int i = 0; i < 5; ++i) world.step(0.1f);
    EXPECT_EQ(s.marks, (std::vector<std::string>{"begin@0", "next@1", "waited@4", "end@4"}));
}

TEST(Routines, StopWithTheirObject) {
    World world;
    SceneObject& o = world.create("o");
    stepper& s = o.add<stepper>();
    const RoutineId id = world.start_routine(s, s.forever());
    world.step(0.1f);
    // One ping came from start_routine itself and one from the step.
    EXPECT_EQ(s.pings, 2);
    o.set_active(false);
    o.set_active(true);
    world.step(0.1f);
    EXPECT_EQ(s.pings, 2);
    world.stop_routine(id); // already gone: harmless
    world.start_routine(s, s.forever());
    world.destroy(&o);
    world.step(0.1f); // the routine runs this frame, then its owner goes
    world.step(0.1f);
}

TEST(Timers, InvokeByNameAfterADelayAndRepeating) {
    World world;
    stepper& s = world.create("o").add<stepper>();
    world.invoke(s, "ping", 0.3f);
    world.step(0.1f);
    world.step(0.1f);
    EXPECT_EQ(s.pings, 0);
    world.step(0.1f);
    EXPECT_EQ(s.pings, 1);
    world.step(0.1f);
    EXPECT_EQ(s.pings, 1);

    s.pings = 0;
    world.invoke(s, "ping", 0.1f, 0.2f); // at 0.5, 0.7, 0.9...
    for (int i = 0; i < 6; ++i) world.step(0.1f);
    EXPECT_EQ(s.pings, 3);
    EXPECT_TRUE(world.is_invoking(s, "ping"));
    world.cancel_invoke(s, "ping");
    for (int i = 0; i < 6; ++i) world.step(0.1f);
    EXPECT_EQ(s.pings, 3);

    world.invoke(s, "no_such_op", 0);
    world.step(0.1f);
    EXPECT_TRUE(world.log().contains("no operation no_such_op"));
}

TEST(Timers, FunctionTimerEndsWithItsOwner) {
    World world;
    SceneObject& o = world.create("o");
    stepper& s = o.add<stepper>();
    int fired = 0;
    // First due at 0.05 and then every 0.1, so the step to 0.1 fires it once; the second firing,
    // due at 0.15, may still come in the step that removes the owner.
    world.after(
        0.05f, [&] { ++fired; }, &s, 0.1f);
    world.step(0.1f);
    EXPECT_EQ(fired, 1);
    world.destroy(&o);
    world.step(0.1f);
    world.step(0.1f);
    EXPECT_LE(fired, 2);
    const int seen = fired;
    world.step(0.1f);
    EXPECT_EQ(fired, seen);
}
