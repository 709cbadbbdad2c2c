// Transforms, lookups and copies of scene objects.
#include "platform/core/world.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
// A plain record, not a component, that markers hold through shared_ptr. Its handle lets the tests
// see whether references inside such records are redirected too.
struct part {
    int ammo = 0;
    Ref<SceneObject> model;
    void describe(Fields& f) { f("ammo", ammo)("model", model); }
};

class marker : public Component {
public:
    int n = 0;
    Ref<SceneObject> other;
    Ref<marker> peer;
    std::vector<std::shared_ptr<part>> parts;
    // Names the fields of every kind the copy tests look at: a plain value, handles to an object
    // and to a component, and a list of shared records.
    void describe(Fields& f) override { f("n", n)("other", other)("peer", peer)("parts", parts); }
};
PLAT_COMPONENT(marker)

class takes_args : public Component {
public:
    float got_f = 0;
    int got_i = 0;
    void hit(float f, int i) {
        got_f = f;
        got_i = i;
    }
    // Registers hit with its parameter types, against which send() checks the arguments.
    static void operations(Ops<takes_args>& o) { o("hit", &takes_args::hit); }
};
PLAT_COMPONENT(takes_args)

void near(Vec3 a, Vec3 b) {
    // The values have passed through rotations in floating point, so exact equality would be too
    // strict.
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}
} // namespace

TEST(Hierarchy, ChildFollowsParentTransform) {
    World world;
    SceneObject& p = world.create("p");
    p.set_position({10, 0, 0});
    p.set_rotation(Quat::euler(0, 90, 0));
    SceneObject& c = world.create("c", &p);
    c.local_position = {0, 0, 2};
    // A turn of 90 degrees about Y takes local +Z to world +X, so (0, 0, 2) becomes (2, 0, 0), and
    // the parent's place adds 10 to x.
    near(c.position(), {12, 0, 0});
    c.set_parent(nullptr); // keeps its world place
    near(c.position(), {12, 0, 0});
    near(c.local_position, {12, 0, 0});
    c.set_parent(&p, false); // keeps the local values
    near(c.local_position, {12, 0, 0});
    // The same local (12, 0, 0) is now read in the parent's frame: the turn takes +X to -Z, giving
    // (0, 0, -12), and the parent's place makes it (10, 0, -12).
    near(c.position(), {10, 0, -12});
    near(p.inverse_transform_point(p.transform_point({1, 2, 3})), {1, 2, 3});
}

TEST(Hierarchy, FindsChildrenAndGathersComponentsInOrder) {
    World world;
    SceneObject& root = world.create("root");
    SceneObject& a = world.create("a", &root);
    SceneObject& a1 = world.create("a1", &a);
    SceneObject& b = world.create("b", &root);
    root.add<marker>().n = 0;
    a.add<marker>().n = 1;
    a1.add<marker>().n = 2;
    b.add<marker>().n = 3;
    EXPECT_EQ(root.find_child("a/a1"), &a1);
    // A bare name matches direct children only. A deeper object needs its path or
    // find_descendant().
    EXPECT_EQ(root.find_child("a1"), nullptr);
    EXPECT_EQ(root.find_descendant("a1"), &a1);
    EXPECT_EQ(world.find("root/b"), &b);
    a1.set_active(false);
    std::vector<int> ns;
    for (marker* m : root.get_all_in_children<marker>()) ns.push_back(m->n);
    // Without the flag the inactive a1 is passed over. With it, 2 comes before 3, because a whole
    // branch is visited before the next sibling.
    EXPECT_EQ(ns, (std::vector<int>{0, 1, 3}));
    ns.clear();
    for (marker* m : root.get_all_in_children<marker>(true)) ns.push_back(m->n);
    EXPECT_EQ(ns, (std::vector<int>{0, 1, 2, 3}));
    // The search begins at the object itself, so a1 finds its own marker, even while inactive,
    // before that of its parent.
    EXPECT_EQ(a1.get_in_parents<marker>()->n, 2);
    EXPECT_EQ(a1.parent()->get_in_parents<marker>()->n, 1);
}

TEST(Hierarchy, CopiesPointInsideReferencesAtTheCopies) {
    World world;
    SceneObject& src = world.create("gun");
    SceneObject& muzzle = world.create("muzzle", &src);
    SceneObject& outside = world.create("outside");
    marker& m = src.add<marker>();
    marker& mm = muzzle.add<marker>();
    m.other = &muzzle;
    m.peer = &mm;
    // This target lies outside the copied tree, so the copy must go on pointing at the original
    // object.
    mm.other = &outside;
    auto shared = std::make_shared<part>();
    shared->model = &muzzle;
    // The same record twice: the copy must hold one new record in both places, neither the
    // original nor two separate ones.
    m.parts = {shared, shared};
    SceneObject* copy = world.instantiate(src, {0, 1, 0}, Quat::identity());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name, "gun(Clone)");
    SceneObject* cm = copy->find_child("muzzle");
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(copy->get<marker>()->other.get(), cm);
    EXPECT_EQ(copy->get<marker>()->peer.get(), cm->get<marker>());
    EXPECT_EQ(cm->get<marker>()->other.get(), &outside);
    // The copy has its own records, shared among themselves as in the original.
    const auto& parts = copy->get<marker>()->parts;
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_NE(parts[0], shared);
    EXPECT_EQ(parts[0], parts[1]);
    EXPECT_EQ(parts[0]->model.get(), cm);
    EXPECT_EQ(shared->model.get(), &muzzle);
}

TEST(Hierarchy, NamedOperationsCheckTheirArguments) {
    World world;
    SceneObject& o = world.create("o");
    takes_args& t = o.add<takes_args>();
    o.add<marker>();
    // The result counts the components that took the call. The marker on the same object has no
    // such operation, so it is 1 and not 2.
    EXPECT_EQ(o.send("hit", {2.5f, 7}), 1);
    EXPECT_FLOAT_EQ(t.got_f, 2.5f);
    EXPECT_EQ(t.got_i, 7);
    // The same two values in the wrong order. They are not converted: nothing is called, and the
    // log names both the expected and the given types.
    EXPECT_EQ(o.send("hit", {7, 2.5f}), 0);
    EXPECT_TRUE(world.log().contains("takes (float,int), got (int,float)"));
    EXPECT_EQ(o.send("nothing"), 0);
}

TEST(Hierarchy, SingletonsResolveInTheCurrentWorld) {
    // One static shared by both worlds. Assigning and reading go by the world that is current, so
    // setting it in b must leave the entry of a alone.
    static Instance<marker> ins;
    World a, b;
    marker& ma = a.create("m").add<marker>();
    marker& mb = b.create("m").add<marker>();
    {
        World::Scope s(a);
        ins = &ma;
    }
    {
        World::Scope s(b);
        ins = &mb;
        EXPECT_EQ(ins.get(), &mb);
    }
    World::Scope s(a);
    EXPECT_EQ(ins.get(), &ma);
    a.destroy(ma.object_ptr());
    a.step(0.01f);
    World::Scope s2(a);
    // Once its target is destroyed the entry reads as null and not as a dangling pointer.
    EXPECT_EQ(ins.get(), nullptr);
}

TEST(Hierarchy, ACopyPointsAtTheCopyOfTheSameComponentWhenAnEarlierOneIsBeingDestroyed) {
    World world;
    SceneObject& src = world.create("gun");
    SceneObject& muzzle = world.create("muzzle", &src);
    // The doomed marker comes first on purpose. It is left out of the copy, so kept is second in
    // the source but first in the clone, and pairing the two lists by position would send peer to
    // the wrong place.
    marker& doomed = muzzle.add<marker>();
    marker& kept = muzzle.add<marker>();
    kept.n = 7;
    src.add<marker>().peer = &kept;
    world.destroy(&doomed); // still there until the frame ends, but not copied
    SceneObject* copy = world.instantiate(src, {0, 0, 0}, Quat::identity());
    ASSERT_NE(copy, nullptr);
    marker* copied_kept = copy->find_child("muzzle")->get<marker>();
    ASSERT_NE(copied_kept, nullptr);
    EXPECT_EQ(copied_kept->n, 7);
    EXPECT_EQ(copy->get<marker>()->peer.get(), copied_kept);
}

TEST(Hierarchy, AWorldThatIsNotCurrentWritesIntoItsOwnLog) {
    World a, b;
    // World a stays current while each call below goes to b, so a message sent to the current
    // world's log would turn up in a.
    World::Scope current(a);
    SceneObject& scene_obj = b.create("scene");
    b.create_template_object("t", &scene_obj);
    b.instantiate(scene_obj, &b.create_template_object("stored"));
    b.load_template("missing");
    EXPECT_TRUE(b.log().contains("template object t given a scene parent"));
    EXPECT_TRUE(b.log().contains("cannot place a copy under the stored template"));
    EXPECT_TRUE(b.log().contains("no template missing"));
    EXPECT_TRUE(a.log().lines().empty());
}
