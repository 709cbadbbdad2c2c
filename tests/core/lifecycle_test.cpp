// The order in which a component hears about its life, frame by frame.
#include "platform/core/world.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plat;

namespace {
// Where recorders write their events. While it is null, note() does nothing.
std::vector<std::string>* g_events = nullptr;

// Writes down each call-back it receives as label:event, so a test can compare whole sequences.
class recorder : public Component {
public:
    std::string label = "r";
    // Describing the label lets a copy carry it, so the copy's events bear the name given to the
    // source.
    void describe(Fields& f) override { f("label", label); }
    void on_create() override { note("create"); }
    void on_enable() override { note("enable"); }
    void on_disable() override { note("disable"); }
    void on_start() override { note("start"); }
    void on_update() override { note("update"); }
    void on_fixed_update() override { note("fixed"); }
    void on_late_update() override { note("late"); }
    void on_destroy() override { note("destroy"); }
    void note(const char* what) {
        if (g_events) g_events->push_back(label + ":" + what);
    }
};
PLAT_COMPONENT(recorder)

struct Lifecycle : ::testing::Test {
    World world;
    std::vector<std::string> events;
    void SetUp() override { g_events = &events; }
    // Members are destroyed in reverse order, events before world. Clearing the pointer first
    // keeps call-backs sent while the world goes down from writing into a dead vector.
    void TearDown() override { g_events = nullptr; }
};
} // namespace

TEST_F(Lifecycle, FirstFramesOfACreatedObject) {
    world.clock().fixed_dt = 0.02f;
    SceneObject& o = world.create("o");
    o.add<recorder>();
    // Both arrive during add(), before any step.
    EXPECT_EQ(events, (std::vector<std::string>{"r:create", "r:enable"}));
    events.clear();
    world.step(0.02f);
    // The step equals fixed_dt, so exactly one physics step is due, and on_start comes before even
    // that.
    EXPECT_EQ(events, (std::vector<std::string>{"r:start", "r:fixed", "r:update", "r:late"}));
    events.clear();
    world.step(0.01f); // no physics step due yet
    EXPECT_EQ(events, (std::vector<std::string>{"r:update", "r:late"}));
    events.clear();
    world.destroy(&o);
    world.step(0.01f);
    // Marked for removal: no more updates, only the goodbyes at the end of the frame.
    EXPECT_EQ(events, (std::vector<std::string>{"r:disable", "r:destroy"}));
}

TEST_F(Lifecycle, ObjectCreatedDuringAFrameStartsOnTheNext) {
    class spawner : public Component {
    public:
        void on_update() override {
            if (done) return;
            done = true;
            // Holds back on_create until the end of on_update, by which time the label is set.
            // Without it the first events would read r:create and r:enable.
            World::Building b(world());
            world().create("child").add<recorder>().label = "c";
        }
        bool done = false;
    };
    // Far longer than the steps taken here, so no physics step comes due and no fixed events mix
    // into the lists.
    world.clock().fixed_dt = 1;
    world.create("s").add<spawner>();
    world.step(0.01f);
    // The child is created and enabled in this frame, but its start and first update wait for the
    // next one.
    EXPECT_EQ(events, (std::vector<std::string>{"c:create", "c:enable"}));
    events.clear();
    world.step(0.01f);
    EXPECT_EQ(events, (std::vector<std::string>{"c:start", "c:update", "c:late"}));
}

TEST_F(Lifecycle, InactiveObjectWakesWhenFirstActivated) {
    SceneObject& parent = world.create("p");
    parent.set_active(false);
    SceneObject& child = world.create("c", &parent);
    child.add<recorder>();
    world.step(0.01f);
    // An object under an inactive parent is not even created: on_create waits for the first
    // activation.
    EXPECT_TRUE(events.empty());
    parent.set_active(true);
    EXPECT_EQ(events, (std::vector<std::string>{"r:create", "r:enable"}));
    events.clear();
    parent.set_active(false);
    // The second call changes nothing, so only one disable is expected.
    parent.set_active(false);
    EXPECT_EQ(events, (std::vector<std::string>{"r:disable"}));
}

TEST_F(Lifecycle, AnObjectSwitchedOnWhileSomethingElseIsBuiltWakesAtOnce) {
    SceneObject& sleeper = world.create("sleeper");
    sleeper.set_active(false);
    recorder& r = sleeper.add<recorder>();
    r.label = "s";
    recorder* built = nullptr;
    {
        World::Building b(world);
        built = &world.create("built").add<recorder>();
        built->label = "b";
        sleeper.set_active(true); // not in this builder's list: nobody else would wake it
        r.set_enabled(false);
        r.set_enabled(true);
        EXPECT_EQ(events, (std::vector<std::string>{"s:create", "s:enable", "s:disable", "s:enable"}));
    }
    EXPECT_EQ(events, (std::vector<std::string>{"s:create", "s:enable", "s:disable", "s:enable", "b:create",
                                                "b:enable"}));
}

TEST_F(Lifecycle, DisabledComponentGetsNoUpdatesAndStartsWhenEnabled) {
    SceneObject& o = world.create("o");
    world.clock().fixed_dt = 1;
    recorder& r = o.add<recorder>();
    // Already too late to prevent create and enable, which add() has sent. What it does hold back
    // is on_start, which comes with the first step after enabling.
    r.set_enabled(false);
    world.step(0.01f);
    EXPECT_EQ(events, (std::vector<std::string>{"r:create", "r:enable", "r:disable"}));
    events.clear();
    r.set_enabled(true);
    world.step(0.01f);
    EXPECT_EQ(events, (std::vector<std::string>{"r:enable", "r:start", "r:update", "r:late"}));
}

TEST_F(Lifecycle, BuildingDefersCreationUntilFieldsAreSet) {
    std::string seen;
    class reads_label : public Component {
    public:
        std::string label;
        std::string* out = nullptr;
        // Writes through out without a null check, so the pointer must be set before the Building
        // scope ends.
        void on_create() override { *out = label; }
    };
    {
        // on_create runs when this scope closes, so both fields below are in place when it reads
        // them.
        World::Building b(world);
        auto& c = world.create("o").add<reads_label>();
        c.out = &seen;
        c.label = "configured";
        EXPECT_EQ(seen, "");
    }
    EXPECT_EQ(seen, "configured");
}

TEST_F(Lifecycle, StoredTemplateComponentsGetNoCallbacks) {
    // Objects made this way are stored, not live: adding a component and stepping the world send
    // it nothing.
    SceneObject& t = world.create_template_object("player");
    recorder& r = t.add<recorder>();
    r.label = "t";
    world.add_template("player", t);
    world.step(0.02f);
    EXPECT_TRUE(events.empty());
    // The stored object itself comes back, with the very same component, not a copy.
    EXPECT_EQ(world.load_template("player")->get<recorder>(), &r);
    // A copy placed in the scene is alive.
    SceneObject* copy = world.instantiate(t, Vec3{1, 2, 3}, Quat::identity());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name, "player(Clone)");
    EXPECT_EQ(copy->position(), (Vec3{1, 2, 3}));
    // The label t shows that the fields were copied before on_create ran on the clone. The stored
    // original still adds no events.
    EXPECT_EQ(events, (std::vector<std::string>{"t:create", "t:enable"}));
}

TEST_F(Lifecycle, AnActiveObjectMovedUnderAnActiveParentIsNotEnabledAgain) {
    world.clock().fixed_dt = 1;
    SceneObject& parent = world.create("parent");
    SceneObject& o = world.create("o");
    o.add<recorder>();
    world.step(0.01f);
    events.clear();
    o.set_parent(&parent);
    world.step(0.01f);
    EXPECT_EQ(events, (std::vector<std::string>{"r:update", "r:late"}));
}

TEST_F(Lifecycle, AComponentEnabledTwiceWhileWaitingToStartStartsOnce) {
    SceneObject& o = world.create("o");
    recorder& r = o.add<recorder>();
    r.set_enabled(false);
    world.step(0.01f); // it waits to be enabled
    r.set_enabled(true);
    r.set_enabled(false);
    r.set_enabled(true);
    world.step(0.01f);
    world.step(0.01f);
    EXPECT_EQ(std::count(events.begin(), events.end(), "r:start"), 1);
}
