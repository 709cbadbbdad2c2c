// The object pool: copies made in advance, handed out by name, grown by demand, taken back.
#include "flow/destroythisintime.h"
#include "flow/obj_pool.h"
#include "platform/core/world.h"

#include <gtest/gtest.h>

#include <algorithm>

using plat::Quat;
using plat::SceneObject;
using plat::Vec3;
using plat::World;

namespace {
struct Pool : ::testing::Test {
    World w;
    // Held for the whole test, so the pool can be called directly. Being declared after the world,
    // it closes before the world is destroyed.
    World::Scope scope{w};
    obj_pool* pool = nullptr;
    SceneObject* bullet = nullptr;

    // A pool of `capacity` copies of a "bullet" template that returns itself after 1 second, and
    // switches itself off after `glow` seconds when that is given.
    void make(int capacity, float glow = 0) {
        bullet = &w.create_template_object("bullet");
        auto& d = bullet->add<destroythisintime>();
        d.timer = 1;
        // Makes the end of the timer a return to the pool; without it the object would be
        // destroyed, as the Despawn test shows.
        d.pool_destroy = true;
        if (glow > 0) bullet->add<disable_after>().time = glow;
        w.add_template("bullet", *bullet);
        World::Building b(w);
        pool = &w.create("pool").add<obj_pool>();
        // Capacity and templates are set before the first step, since the pool starts making its
        // copies with that step.
        pool->capacity = capacity;
        pool->GO_for_load.push_back(plat::Template{"bullet", bullet});
    }
    void frames(int n) {
        // A step is 0.01 seconds, so a copy's life of one second is about 100 frames.
        for (int i = 0; i < n; ++i) w.step(0.01f);
    }
    // Counts the copies waiting in the list; those handed out are not in it.
    size_t listed() { return pool->Lib["bullet"].size(); }
};
} // namespace

TEST_F(Pool, PreparesOneCopyPerFrame) {
    make(3);
    frames(2);
    // Three copies at one per frame: after two frames there are two children and the pool is not
    // ready, and the third frame completes it.
    EXPECT_FALSE(pool->pool_done);
    EXPECT_EQ(pool->object().children().size(), 2u);
    frames(1);
    EXPECT_TRUE(pool->pool_done);
    ASSERT_EQ(listed(), 3u);
    for (const auto& c : pool->Lib["bullet"]) {
        EXPECT_EQ(c->name, "bullet");
        // A waiting copy is switched off and hangs under the pool's own object.
        EXPECT_FALSE(c->active_self());
        EXPECT_EQ(c->parent(), pool->object_ptr());
    }
}

TEST_F(Pool, HandsOutFromThreeAndGrowsBelow) {
    make(3);
    frames(3);
    SceneObject* first = pool->Lib["bullet"].front().get();
    SceneObject* a = pool->instantiate("bullet", Vec3{1, 2, 3}, Quat::identity());
    EXPECT_EQ(a, first);
    EXPECT_TRUE(a->active_self());
    EXPECT_EQ(a->position(), (Vec3{1, 2, 3}));
    // Three were waiting, so the first is simply taken out and two remain. The next call finds
    // fewer than three and makes a copy, which leaves the list at two.
    EXPECT_EQ(listed(), 2u);
    EXPECT_FALSE(w.log().contains("added extra to the pool"));

    SceneObject* b = pool->instantiate("bullet", Vec3{}, Quat::identity()); // 2 left: a new copy
    EXPECT_TRUE(w.log().contains("added extra to the pool"));
    EXPECT_EQ(b->name, "bullet");
    EXPECT_EQ(listed(), 2u);

    // Both come back after their second of life and are handed out again, oldest first.
    frames(102);
    EXPECT_EQ(listed(), 4u);
    EXPECT_FALSE(a->active_self());
    SceneObject* head = pool->Lib["bullet"].front().get();
    EXPECT_EQ(pool->instantiate("bullet", Vec3{}, Quat::identity()), head);
    EXPECT_EQ(listed(), 3u);
}

TEST_F(Pool, SmallCapacityCopiesUntilReturnsRaiseTheList) {
    make(1);
    frames(1);
    ASSERT_EQ(listed(), 1u);
    SceneObject* x = pool->instantiate("bullet", Vec3{}, Quat::identity());
    SceneObject* y = pool->instantiate("bullet", Vec3{}, Quat::identity());
    EXPECT_NE(x, y);
    // With one copy waiting, the list is below three at both calls, so each makes a new object and
    // the list stays at one.
    EXPECT_EQ(w.log().count("added extra to the pool"), 2);
    EXPECT_EQ(listed(), 1u);
    pool->Destroy(x);
    pool->Destroy(y);
    // One waiting and two returned make three, which is enough for the next call to take from the
    // front again. Returns join at the back, so x follows the original copy and y comes last.
    EXPECT_EQ(listed(), 3u);
    SceneObject* head = pool->Lib["bullet"].front().get();
    EXPECT_EQ(pool->instantiate("bullet", Vec3{}, Quat::identity()), head);
    EXPECT_EQ(pool->Lib["bullet"].front().get(), x); // the copy made on demand is next in line
}

TEST_F(Pool, UnknownNameIsLoggedAndGivesNothing) {
    make(3);
    frames(3);
    EXPECT_EQ(pool->instantiate("rocket", Vec3{}, Quat::identity()), nullptr);
    EXPECT_TRUE(w.log().contains("no pool list for rocket"));
}

TEST_F(Pool, NothingToPrepareIsReadyOnTheFirstFrame) {
    pool = &w.create("pool").add<obj_pool>();
    // Without templates there is nothing to wait for, and anything that waits for pool_done can go
    // on after one frame.
    frames(1);
    EXPECT_TRUE(pool->pool_done);
}

TEST(Despawn, DestroyedAfterItsTimeWhenNotPooled) {
    World w;
    SceneObject& o = w.create("mark");
    {
        World::Building b(w);
        o.add<destroythisintime>().timer = 3;
    }
    // The reference turns false once the object is destroyed, so it can be tested afterwards,
    // which the plain reference o cannot.
    plat::Ref<SceneObject> ref(&o);
    // 23 steps of 0.125 are 2.875 seconds, and the next makes exactly 3. An eighth has an exact
    // binary form, so no rounding blurs the limit.
    for (int i = 0; i < 23; ++i) w.step(0.125f);
    EXPECT_TRUE(ref);
    w.step(0.125f); // 3 seconds
    EXPECT_FALSE(ref);
}

TEST(Despawn, DisableAfterSwitchesOffAgainAfterEachActivation) {
    World w;
    SceneObject& o = w.create("glow");
    {
        World::Building b(w);
        o.add<disable_after>().time = 2;
    }
    for (int i = 0; i < 16; ++i) w.step(0.125f);
    EXPECT_TRUE(o.active_self()); // exactly 2 seconds is not past 2
    w.step(0.125f);
    EXPECT_FALSE(o.active_self());
    // Activation must start the count again. If the old time were kept, the object would go off in
    // the next step and not after 17 more.
    o.set_active(true);
    for (int i = 0; i < 16; ++i) w.step(0.125f);
    EXPECT_TRUE(o.active_self());
    w.step(0.125f);
    EXPECT_FALSE(o.active_self());
}

TEST_F(Pool, FlashFollowsItsParentUntilTheParentIsGone) {
    make(3);
    frames(3);
    SceneObject& gun = w.create("gun");
    // The last argument is the object to follow: the copy takes over the gun's movement by the
    // next frame.
    SceneObject* flash = pool->instantiate("bullet", Vec3{}, Quat::identity(), &gun);
    gun.set_position({5, 0, 0});
    frames(1);
    EXPECT_EQ(flash->position(), (Vec3{5, 0, 0}));
    w.destroy(&gun);
    frames(1);
    // Read one frame after the gun was destroyed, then compared after five more: the copy stays
    // where it was left.
    const Vec3 left = flash->position();
    frames(5);
    EXPECT_EQ(flash->position(), left);
}

TEST_F(Pool, ASecondReturnIsIgnored) {
    make(3);
    frames(3);
    SceneObject* a = pool->instantiate("bullet", Vec3{}, Quat::identity());
    pool->Destroy(a);
    // A copy listed twice would later be handed to two users at once. The second return is logged
    // and the list stays at three.
    pool->Destroy(a);
    EXPECT_EQ(listed(), 3u);
    EXPECT_EQ(w.log().count("bullet is already back in the pool"), 1);
    EXPECT_EQ(std::count(pool->Lib["bullet"].begin(), pool->Lib["bullet"].end(), a), 1);
}

TEST_F(Pool, EveryHandOutLivesAWholeLifetime) {
    make(3);
    frames(3);
    auto take = [&] { return pool->instantiate("bullet", Vec3{}, Quat::identity()); };
    SceneObject* a = take();
    frames(70);
    pool->Destroy(a);                                  // back early, with 0.3 s of its life left
    // Returned copies go to the back, so a is third in line. Taking and returning the two ahead of
    // it brings it to the front.
    for (int i = 0; i < 2; ++i) pool->Destroy(take()); // the others pass by
    ASSERT_EQ(take(), a);
    // 0.9 seconds into the new life. Had the 0.7 seconds of the first one been kept, the copy
    // would have gone after about 30 frames; 20 more pass the full second.
    frames(90);
    EXPECT_TRUE(a->active_self());
    frames(20);
    EXPECT_FALSE(a->active_self());
}

TEST_F(Pool, ACopySwitchedOffBeforeItsTimeGoesBack) {
    // The glow of 0.2 seconds ends long before the one-second timer, so 30 frames show what
    // happens when something else switches the copy off.
    make(3, 0.2f);
    frames(3);
    SceneObject* a = pool->instantiate("bullet", Vec3{}, Quat::identity());
    EXPECT_EQ(listed(), 2u);
    frames(30);
    EXPECT_FALSE(a->active_self());
    EXPECT_EQ(listed(), 3u);
    // It comes back by the same path as others: at the end of the list and under the pool's object
    // again.
    EXPECT_EQ(pool->Lib["bullet"].back().get(), a);
    EXPECT_EQ(a->parent(), pool->object_ptr());
}
