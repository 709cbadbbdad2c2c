// The frame's edges: the cap on physics steps, waits that end exactly on time, timers and routines
// meeting the end of their owner, routines started by routines, and copies that keep every field.
#include "platform/core/world.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
// One component for all the edge cases: it counts physics steps, can destroy itself in an update,
// reports its end, and offers routines and a named operation that leave marks.
class ticker : public Component {
public:
    std::vector<std::string> marks;
    int fixed = 0;
    bool destroy_self = false;
    void on_fixed_update() override { ++fixed; }
    void on_update() override {
        if (destroy_self) world().destroy(&object());
    }
    std::vector<std::string>* goodbyes = nullptr; // outlives the component
    void on_disable() override {
        if (goodbyes) goodbyes->push_back("disable");
    }
    void on_destroy() override {
        if (goodbyes) goodbyes->push_back("destroy");
    }
    void mark(const std::string& what) {
        // Each mark carries the frame number, so a test can check when something ran as well as in
        // what order. The first step() is frame 1.
        marks.push_back(what + "@" + std::to_string(world().clock().frame));
    }
    Routine waits(float seconds) {
        co_await wait(seconds);
        mark("waited");
    }
    Routine inner() {
        mark("inner");
        co_await next_frame();
        mark("inner again");
    }
    Routine outer() {
        co_await next_frame();
        mark("outer");
        // Starts inner() from within a running routine, with this component as owner of both.
        world().start_routine(*this, inner());
    }
    void ping() { mark("ping"); }
    // Makes ping reachable by name, which invoke() needs below.
    static void operations(Ops<ticker>& o) { o("ping", &ticker::ping); }
};
PLAT_COMPONENT(ticker)
} // namespace

TEST(Frame, ALongFrameRunsAtMostEightPhysicsStepsAndDropsTheRest) {
    World world;
    // 0.125 and 2.0 are exact in binary floating point, so the number of steps due is exact: 2.0 /
    // 0.125 = 16.
    world.clock().fixed_dt = 0.125f;
    ticker& t = world.create("o").add<ticker>();
    world.step(0.125f);
    ASSERT_EQ(t.fixed, 1);
    world.step(2.0f); // 16 steps due
    // One step from the first frame plus the cap of eight gives 9.
    EXPECT_EQ(t.fixed, 9);
    world.step(0.125f); // no burst of what was dropped
    // One more step, from 9 to 10. Had the eight steps over the cap stayed owed, this frame would
    // have run more than one.
    EXPECT_EQ(t.fixed, 10);
}

TEST(Frame, AComponentDestroyedAloneIsDisabledThenDestroyed) {
    World world;
    SceneObject& o = world.create("o");
    ticker& t = o.add<ticker>();
    std::vector<std::string> goodbyes;
    t.goodbyes = &goodbyes;
    // Its goodbyes pointer stays null, so whatever it goes through adds no lines to the list
    // checked below.
    o.add<ticker>(); // a neighbour that stays
    world.step(0.1f);
    world.destroy(&t);
    world.step(0.1f);
    EXPECT_EQ(goodbyes, (std::vector<std::string>{"disable", "destroy"}));
    EXPECT_EQ(o.components().size(), 1u);
}

TEST(Routines, AWaitEndsOnTheFrameItsTimeIsReached) {
    World world;
    ticker& t = world.create("o").add<ticker>();
    // Two steps of 0.25 add up to exactly 0.5, so the wait must end on frame 2. A test for time
    // strictly past the end would resume it on frame 3.
    world.start_routine(t, t.waits(0.5f)); // at time 0
    for (int i = 0; i < 4; ++i) world.step(0.25f);
    EXPECT_EQ(t.marks, std::vector<std::string>{"waited@2"});
}

TEST(Routines, ARoutineStartedByARoutineRunsAtOnceAndResumesOnTheNextFrame) {
    World world;
    ticker& t = world.create("o").add<ticker>();
    // outer() runs up to its first next_frame() before any step and resumes in frame 1. There
    // inner() runs at once to its own next_frame(), which must not be met again in the same frame,
    // so its second mark comes in frame 2.
    world.start_routine(t, t.outer());
    for (int i = 0; i < 3; ++i) world.step(0.1f);
    EXPECT_EQ(t.marks, (std::vector<std::string>{"outer@1", "inner@1", "inner again@2"}));
}

TEST(Timers, ATimerWhoseOwnerIsDestroyedThatFrameDoesNotFire) {
    World world;
    ticker& t = world.create("o").add<ticker>();
    int fired = 0;
    // Due at 0.1, the very time the single step reaches. The owner passed as the last argument is
    // what ties the timer to the component's life.
    world.after(
        0.1f, [&] { ++fired; }, &t);
    world.invoke(t, "ping", 0.1f);
    t.destroy_self = true; // in on_update, before the timers of the same frame
    world.step(0.1f);
    EXPECT_EQ(fired, 0);
}

TEST(Hierarchy, ACopyKeepsEveryFieldOfItsSource) {
    World world;
    SceneObject& src = world.create("src");
    src.tag = "Player";
    src.set_layer(9);
    src.local_scale = {2, 2, 2};
    SceneObject& off = world.create("off", &src);
    // The child is inactive and its component disabled while the root stays active, so each flag
    // has to be copied for itself and not taken from the parent.
    off.set_active(false);
    off.local_position = {1, 2, 3};
    off.local_rotation = Quat::euler(0, 90, 0);
    off.set_layer(4);
    ticker& disabled = off.add<ticker>();
    disabled.set_enabled(false);
    SceneObject* copy = world.instantiate(src, {5, 0, 0}, Quat::identity());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->tag, "Player");
    EXPECT_EQ(copy->layer(), 9);
    EXPECT_EQ(copy->local_scale, (Vec3{2, 2, 2}));
    EXPECT_TRUE(copy->active_self());
    SceneObject* c_off = copy->find_child("off");
    ASSERT_NE(c_off, nullptr);
    EXPECT_FALSE(c_off->active_self());
    EXPECT_FALSE(c_off->active_in_hierarchy());
    EXPECT_EQ(c_off->layer(), 4);
    // The tag belongs to each object: the child keeps the default although its parent is tagged
    // Player.
    EXPECT_EQ(c_off->tag, "Untagged");
    EXPECT_EQ(c_off->local_position, (Vec3{1, 2, 3}));
    // Compared with a tolerance because the angles are worked out again from the quaternion.
    EXPECT_NEAR(c_off->local_euler_angles().y, 90, 1e-3f);
    ASSERT_EQ(c_off->components().size(), 1u);
    EXPECT_FALSE(c_off->components()[0]->enabled());
}

TEST(Timers, CancellingWithoutANameEndsEveryInvokeOfThatOwnerAndNoOtherOwners) {
    World world;
    ticker& a = world.create("a").add<ticker>();
    ticker& b = world.create("b").add<ticker>();
    world.invoke(a, "ping", 0.1f, 0.1f);
    world.invoke(a, "ping", 0.15f);
    world.invoke(b, "ping", 0.1f, 0.1f);
    int later = 0; // a plain timer of the owner is no invoke
    world.after(
        0.1f, [&] { ++later; }, &a);
    world.cancel_invoke(a);
    for (int i = 0; i < 3; ++i) world.step(0.1f);
    EXPECT_TRUE(a.marks.empty());
    EXPECT_EQ(later, 1);
    EXPECT_FALSE(world.is_invoking(a, "ping"));
    EXPECT_EQ(b.marks.size(), 3u);
}

TEST(Routines, ADestroyedOwnersRoutinesAreStopped) {
    World world;
    SceneObject& o = world.create("o");
    ticker& owner = o.add<ticker>();
    ticker& body = world.create("body").add<ticker>(); // outlives the owner, and marks
    world.start_routine(owner, body.waits(0.25f));
    world.start_routine(owner, body.outer());
    world.destroy(&o);
    for (int i = 0; i < 5; ++i) world.step(0.1f);
    EXPECT_TRUE(body.marks.empty());
}

TEST(Hierarchy, LayersAreZeroToThirtyOneAndTagsFindOnlyActiveObjects) {
    World world;
    SceneObject& o = world.create("o");
    struct Case {
        int layer, kept;
    };
    for (const Case c : {Case{0, 0}, Case{31, 31}, Case{32, 31}, Case{-1, 31}, Case{17, 17}}) {
        o.set_layer(c.layer);
        EXPECT_EQ(o.layer(), c.kept) << c.layer;
    }
    EXPECT_TRUE(world.log().contains("layer 32 out of range"));

    SceneObject& parent = world.create("parent");
    SceneObject& hidden = world.create("hidden", &parent);
    SceneObject& off = world.create("off");
    for (SceneObject* x : {&o, &hidden, &off}) x->tag = "enemy";
    parent.set_active(false);
    off.set_active(false);
    EXPECT_EQ(world.find_with_tag("enemy"), (std::vector<SceneObject*>{&o}));
}
