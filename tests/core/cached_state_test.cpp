// World transforms and active flags are cached: every way a parent can change must reach what a
// descendant reports, even when the descendant was read just before.
#include "platform/core/world.h"

#include <gtest/gtest.h>

#include <functional>

using namespace plat;

namespace {
class switched : public Component {
public:
    int enables = 0, disables = 0;
    void on_enable() override { ++enables; }
    void on_disable() override { ++disables; }
    Routine forever() {
        for (;;) {
            ++runs;
            co_await next_frame();
        }
    }
    int runs = 0;
};
PLAT_COMPONENT(switched)

class base_part : public Component {
public:
    int n = 0;
};
class derived_part : public base_part {};
class other_part : public Component, public TriggerListener {};
PLAT_COMPONENT(base_part)
PLAT_COMPONENT(derived_part)
PLAT_COMPONENT(other_part)

struct Pose {
    Vec3 pos, scale;
    Quat rot;
};

// The world transform worked out from the local values alone, root first.
Pose fresh(const SceneObject& o) {
    if (!o.parent()) return {o.local_position, o.local_scale, o.local_rotation};
    const Pose p = fresh(*o.parent());
    return {p.pos + p.rot.rotate(scale(o.local_position, p.scale)), scale(p.scale, o.local_scale),
            p.rot * o.local_rotation};
}

void near(Vec3 a, Vec3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

void same_as_fresh(const SceneObject& o, const char* what) {
    const Pose f = fresh(o);
    near(o.position(), f.pos, what);
    near(o.lossy_scale(), f.scale, what);
    near(o.forward(), f.rot.forward(), what);
    near(o.up(), f.rot.up(), what);
}

// root / mid / leaf, each offset, turned and scaled from its parent.
struct Chain {
    World world;
    SceneObject& root = world.create("root");
    SceneObject& mid = world.create("mid", &root);
    SceneObject& leaf = world.create("leaf", &mid);
    Chain() {
        for (SceneObject* o : {&root, &mid, &leaf}) {
            o->local_position = {1, 2, 3};
            o->local_rotation = Quat::euler(10, 30, 0);
            o->local_scale = {2, 2, 2};
        }
        for (SceneObject* o : {&root, &mid, &leaf}) (void)o->position(); // every level cached
    }
};
} // namespace

TEST(CachedTransforms, AGrandchildFollowsEveryWayItsParentsMove) {
    struct Move {
        const char* what;
        std::function<void(Chain&)> move;
    };
    const Move moves[] = {
        {"root's local position written", [](Chain& c) { c.root.local_position.x += 5; }},
        {"root placed in the world",
         [](Chain& c) {
             c.root.set_position({-4, 0, 9});
         }},
        {"root's local rotation written", [](Chain& c) { c.root.local_rotation = Quat::euler(0, 90, 0); }},
        {"root's scale written",
         [](Chain& c) {
             c.root.local_scale = {1, 3, 1};
         }},
        {"mid turned in the world", [](Chain& c) { c.mid.set_rotation(Quat::euler(45, 0, 0)); }},
        {"mid looking at a point",
         [](Chain& c) {
             c.mid.look_at({0, 10, 0});
         }},
        {"mid moved along its own axes",
         [](Chain& c) {
             c.mid.translate_local({0, 0, 2});
         }},
        {"leaf's own position written",
         [](Chain& c) {
             c.leaf.local_position = {0, 0, 0};
         }},
    };
    for (const Move& m : moves) {
        Chain c;
        m.move(c);
        same_as_fresh(c.leaf, m.what);
        same_as_fresh(c.mid, m.what);
        // Twice in a row: the second read comes from the cache.
        const Vec3 once = c.leaf.position();
        EXPECT_EQ(c.leaf.position(), once) << m.what;
    }
}

TEST(CachedTransforms, ReparentingKeepsTheWorldPlaceOrTheLocalValuesAndChildrenFollow) {
    Chain c;
    c.root.local_scale = Vec3::one(); // a kept world place is position and rotation, not scale
    SceneObject& other = c.world.create("other");
    other.local_position = {-10, 0, 0};
    other.local_rotation = Quat::euler(0, -60, 0);
    (void)other.position();

    const Vec3 mid_at = c.mid.position(), leaf_at = c.leaf.position();
    c.mid.set_parent(&other); // keeps its world place: so does its child
    near(c.mid.position(), mid_at, "kept world place");
    near(c.leaf.position(), leaf_at, "child of the moved object");
    same_as_fresh(c.leaf, "under the new parent");

    const Vec3 local = c.mid.local_position;
    c.mid.set_parent(&c.root, false); // keeps its local values: it and its child move with the parent
    EXPECT_EQ(c.mid.local_position, local);
    same_as_fresh(c.mid, "kept local values");
    same_as_fresh(c.leaf, "child, kept local values");

    c.mid.set_parent(nullptr);
    near(c.leaf.position(), fresh(c.leaf).pos, "made a root");
    SceneObject& loose = c.world.create("loose", &c.leaf);
    loose.local_position = {0, 1, 0};
    (void)loose.position();
    loose.set_parent(nullptr, false); // nothing local changed, only the parent went
    EXPECT_EQ(loose.position(), (Vec3{0, 1, 0}));
    other.local_position = {0, 50, 0}; // its former parent moving is no longer its business
    same_as_fresh(c.leaf, "after the former parent moved");
}

TEST(CachedActiveFlags, AParentSwitchedOffAndOnReachesEveryDescendantButOnlyWakesThoseActiveThemselves) {
    Chain c;
    SceneObject& off = c.world.create("off", &c.mid);
    off.set_active(false);
    switched& on_leaf = c.leaf.add<switched>();
    switched& on_off = off.add<switched>();

    c.root.set_active(false);
    for (SceneObject* o : {&c.root, &c.mid, &c.leaf, &off}) EXPECT_FALSE(o->active_in_hierarchy()) << o->name;
    EXPECT_TRUE(c.mid.active_self());
    EXPECT_FALSE(on_leaf.active_and_enabled());
    EXPECT_EQ(on_leaf.disables, 1);
    // Made under an inactive parent: inactive from the start.
    EXPECT_FALSE(c.world.create("late", &c.leaf).active_in_hierarchy());

    c.root.set_active(true);
    EXPECT_TRUE(c.leaf.active_in_hierarchy());
    EXPECT_TRUE(on_leaf.active_and_enabled());
    EXPECT_EQ(on_leaf.enables, 2);
    EXPECT_FALSE(off.active_in_hierarchy()); // still off on its own account
    EXPECT_EQ(on_off.enables, 0);
    off.set_active(true);
    EXPECT_TRUE(off.active_in_hierarchy());
    EXPECT_EQ(on_off.enables, 1);

    // Moving under an inactive parent switches it off; moving out switches it on again.
    SceneObject& shelf = c.world.create("shelf");
    shelf.set_active(false);
    c.mid.set_parent(&shelf);
    EXPECT_FALSE(c.leaf.active_in_hierarchy());
    EXPECT_FALSE(on_leaf.active_and_enabled());
    c.mid.set_parent(nullptr);
    EXPECT_TRUE(c.leaf.active_in_hierarchy());
    EXPECT_TRUE(on_leaf.active_and_enabled());
}

TEST(CachedActiveFlags, ACopyHasTheFlagsAndThePlaceOfItsSource) {
    World world;
    SceneObject& tpl = world.create_template_object("tpl");
    SceneObject& arm = world.create_template_object("arm", &tpl);
    SceneObject& hand = world.create_template_object("hand", &arm);
    arm.local_position = {0, 1, 0};
    hand.local_position = {0, 0, 1};
    arm.set_active(false);
    EXPECT_FALSE(hand.active_in_hierarchy());
    (void)hand.position();

    SceneObject* copy = world.instantiate(tpl, Vec3{5, 0, 0}, Quat::euler(0, 90, 0));
    ASSERT_NE(copy, nullptr);
    SceneObject* copy_hand = copy->find_child("arm/hand");
    ASSERT_NE(copy_hand, nullptr);
    EXPECT_TRUE(copy->active_in_hierarchy());
    EXPECT_FALSE(copy_hand->active_in_hierarchy());
    same_as_fresh(*copy_hand, "the copy's hand");
    near(copy_hand->position(), {6, 1, 0}, "the copy's hand");
    near(hand.position(), {0, 1, 1}, "the source's hand stays");

    copy->find_child("arm")->set_active(true);
    EXPECT_TRUE(copy_hand->active_in_hierarchy());
    EXPECT_FALSE(hand.active_in_hierarchy()); // the source is not the copy

    // A copy placed under an inactive parent is inactive all the way down.
    SceneObject& shelf = world.create("shelf");
    shelf.set_active(false);
    SceneObject* shelved = world.instantiate(*copy, &shelf);
    ASSERT_NE(shelved, nullptr);
    EXPECT_FALSE(shelved->find_child("arm/hand")->active_in_hierarchy());
}

TEST(Routines, SwitchingAnObjectOffStopsItsOwnRoutinesAndNoOneElses) {
    World world;
    SceneObject& a = world.create("a");
    SceneObject& a_child = world.create("child", &a);
    switched& sa = a.add<switched>();
    switched& sc = a_child.add<switched>();
    switched& sb = world.create("b").add<switched>();
    world.start_routine(sa, sa.forever());
    world.start_routine(sa, sa.forever());
    world.start_routine(sc, sc.forever());
    const RoutineId b1 = world.start_routine(sb, sb.forever());
    world.start_routine(sb, sb.forever());
    world.step(0.1f);
    EXPECT_EQ(sa.runs, 4);
    EXPECT_EQ(sb.runs, 4);

    a.set_active(false);
    a.set_active(true);
    world.stop_routine(b1); // one of b's two
    world.step(0.1f);
    world.step(0.1f);
    EXPECT_EQ(sa.runs, 4);
    EXPECT_EQ(sc.runs, 2);
    EXPECT_EQ(sb.runs, 6);

    // A new routine of a switched-on owner runs, and the stopped ones stay stopped.
    world.start_routine(sa, sa.forever());
    world.step(0.1f);
    EXPECT_EQ(sa.runs, 6);
}

TEST(CachedLookups, AskingForATypeFindsItAndWhatDerivesFromItOnly) {
    World world;
    SceneObject& a = world.create("a");
    a.add<other_part>();
    derived_part& d = a.add<derived_part>();
    SceneObject& b = world.create("b");
    base_part& base = b.add<base_part>();
    for (int round = 0; round < 2; ++round) { // the second time from what the first remembered
        EXPECT_EQ(a.get<base_part>(), &d);
        EXPECT_EQ(a.get<derived_part>(), &d);
        EXPECT_EQ(b.get<base_part>(), &base);
        EXPECT_EQ(b.get<derived_part>(), nullptr);
        EXPECT_EQ(b.get<other_part>(), nullptr);
        EXPECT_NE(a.get<TriggerListener>(), nullptr);
        EXPECT_EQ(b.get<TriggerListener>(), nullptr);
        EXPECT_EQ(world.find_all<base_part>().size(), 2u);
    }
    base.n = 7;
    EXPECT_EQ(world.find_first<base_part>([](const base_part* p) { return p->n == 7; }), &base);
    EXPECT_EQ(world.find_first<derived_part>([](const base_part* p) { return p->n == 7; }), nullptr);
    b.set_active(false);
    EXPECT_EQ(world.find_first<base_part>([](const base_part* p) { return p->n == 7; }), nullptr);
}
