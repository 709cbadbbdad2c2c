// Destruction happens at the end of the frame; handles see it from then on.
#include "platform/core/world.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
// Counts its own updates and reports its destruction through a pointer.
class counter : public Component {
public:
    int updates = 0;
    // Points at an int owned by the test, because the component is already gone when the count is
    // read. It may stay null, and on_destroy then reports nothing.
    int* destroyed = nullptr;
    void on_update() override { ++updates; }
    void on_destroy() override {
        if (destroyed) ++*destroyed;
    }
};
PLAT_COMPONENT(counter)

class destroys_target : public Component {
public:
    Ref<SceneObject> target;
    bool alive_after_destroy_call = false;
    void on_update() override {
        if (!target) return;
        world().destroy(target.get());
        // Read straight after destroy(), inside the same update, so it records whether the handle
        // still holds while the frame is running.
        alive_after_destroy_call = static_cast<bool>(target);
    }
};
PLAT_COMPONENT(destroys_target)
} // namespace

TEST(Destroy, TakesEffectAtTheEndOfTheFrame) {
    World world;
    SceneObject& victim = world.create("victim");
    SceneObject& child = world.create("child", &victim);
    int destroyed = 0;
    // The counter sits on the child while only the parent is destroyed, so a count of 1 shows that
    // destruction reaches down the tree, and does so once.
    counter& c = child.add<counter>();
    c.destroyed = &destroyed;
    Ref<SceneObject> obj_ref(&victim);
    Ref<counter> comp_ref(&c);
    auto& killer = world.create("killer").add<destroys_target>();
    killer.target = &victim;

    world.step(0.01f);
    EXPECT_TRUE(killer.alive_after_destroy_call); // still there during the frame
    EXPECT_FALSE(obj_ref);
    EXPECT_FALSE(comp_ref);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(world.find("victim"), nullptr);
    world.step(0.01f); // nothing left to trip over
}

TEST(Destroy, AfterADelay) {
    World world;
    SceneObject& o = world.create("o");
    Ref<SceneObject> ref(&o);
    world.destroy(&o, 0.5f);
    // Four steps of 0.1 reach about 0.4, short of the 0.5 delay. The fifth lands on about 0.5,
    // where float rounding could fall either way, so a sixth follows before the handle is checked
    // again.
    for (int i = 0; i < 4; ++i) world.step(0.1f);
    EXPECT_TRUE(ref);
    world.step(0.1f);
    world.step(0.1f);
    EXPECT_FALSE(ref);
}

TEST(Destroy, AComponentAloneLeavesItsObject) {
    World world;
    SceneObject& o = world.create("o");
    counter& c = o.add<counter>();
    Ref<counter> ref(&c);
    world.destroy(&c);
    world.step(0.01f);
    EXPECT_FALSE(ref);
    EXPECT_EQ(o.get<counter>(), nullptr);
    EXPECT_EQ(world.find("o"), &o);
}

TEST(Destroy, SceneReloadRebuildsFromTheLoader) {
    World world;
    int loads = 0;
    world.set_scene_loader([&](World& w, int index) {
        ++loads;
        w.create("level" + std::to_string(index)).add<counter>();
        return true;
    });
    ASSERT_TRUE(world.load_scene_now(0));
    // The reloaded object has the same name, so find() could not tell old from new. This handle
    // going empty shows that the first one was really destroyed.
    Ref<SceneObject> first(world.find("level0"));
    world.load_scene(0);
    world.step(0.01f);
    EXPECT_EQ(loads, 2);
    EXPECT_FALSE(first);
    ASSERT_NE(world.find("level0"), nullptr);
    EXPECT_EQ(world.scene_loads(), 2);
}
