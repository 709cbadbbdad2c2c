// A wave zombie on two peers: the host thinks, the other peer follows its state stream.
#include "enemies/ai_sync.h"
#include "platform/anim/animator.h"
#include "tests/enemies/yard.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
struct Sync : ::testing::Test {
    NetHub hub;
    Yard host{make("host")};
    Yard guest{make("guest")};
    YardOptions make(const char* name) {
        YardOptions o;
        o.hub = &hub;
        o.name = name;
        return o;
    }
    void SetUp() override {
        host.join();
        guest.join();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            host.frames(1);
            guest.frames(1);
        }
    }
    // The guest's copy of a zombie the host made.
    SceneObject* copy_of(SceneObject& zombie) {
        const int id = zombie.get<NetIdentity>()->id;
        NetIdentity* c = guest.net().find(id);
        return c ? &c->object() : nullptr;
    }
    // A zombie on the host and, after `wait` frames of both peers, the guest's copy.
    SceneObject* z = nullptr;
    SceneObject* copy = nullptr;
    void zombie(Vec3 at, int wait = 3) {
        z = &host.add_zombie(at);
        frames(wait);
        copy = copy_of(*z);
        ASSERT_NE(copy, nullptr);
    }
};
} // namespace

TEST_F(Sync, AnotherPeersBrainIsOffAndItsCopyFollowsTheStream) {
    zombie({0, 0, 0});
    EXPECT_TRUE(Yard::brain(*z).enabled());
    EXPECT_FALSE(Yard::brain(*copy).enabled());
    EXPECT_FALSE(copy->get<NavAgent>()->enabled());
    frames(60 * 5); // roaming on the host
    EXPECT_GT(distance(z->position(), {0, 0, 0}), 1);
    EXPECT_LT(distance(copy->position(), z->position()), 0.6f);
    EXPECT_LT(angle_between(copy->rotation(), z->rotation()), 10);
    EXPECT_EQ(copy->find_child("Model")->get<Animator>()->get_int("state"), 2);
    z->get<stats>()->health = 40;
    frames(12);
    EXPECT_FLOAT_EQ(copy->get<stats>()->health, 40);
}

TEST_F(Sync, ACopyStaysWhereItWasMadeUntilTheFirstStream) {
    z = &host.add_zombie({5, 0, 5});
    guest.frames(1);
    copy = copy_of(*z);
    ASSERT_NE(copy, nullptr);
    guest.frames(3);                                        // nothing streamed yet: the host has not stepped
    EXPECT_LT(distance(copy->position(), {5, 0, 5}), 0.1f); // its fake gravity tugs a little
}

TEST_F(Sync, ADeadZombieIsGoneOnBothPeersAfterMoreThanFourSeconds) {
    zombie({0, 0, 0});
    Ref<SceneObject> mine(z);
    Ref<SceneObject> theirs(copy);
    z->get<stats>()->health = 0;
    frames(60 * 4 - 6);
    EXPECT_TRUE(mine);
    EXPECT_TRUE(theirs);
    EXPECT_EQ(Yard::brain(*theirs).state, AIState::death); // the streamed health killed the copy
    frames(12);
    EXPECT_FALSE(mine);
    EXPECT_FALSE(theirs);
}

TEST_F(Sync, AStreamOutOfRangeIsDroppedAndEveryAnimationStateGoesThrough) {
    struct Case {
        int state;
        bool taken;
    };
    zombie({0, 0, 0});
    Yard::brain(*z).set_enabled(false); // nothing sets the state again
    float health = 7;
    for (const Case c : {Case{0, true}, Case{4, true}, Case{9, false}, Case{-1, false}}) {
        guest.w.log().clear();
        Yard::brain(*z).anim->set_int("state", c.state); // 4, the attack's, is the highest
        z->get<stats>()->health = health;
        frames(12);
        const int seen = copy->find_child("Model")->get<Animator>()->get_int("state");
        if (c.taken) {
            EXPECT_EQ(seen, c.state) << c.state;
            EXPECT_FLOAT_EQ(copy->get<stats>()->health, health) << c.state;
        } else {
            EXPECT_NE(seen, c.state) << c.state;
            EXPECT_NE(copy->get<stats>()->health, health) << c.state;
            EXPECT_TRUE(guest.w.log().contains("out of range; dropped")) << c.state;
        }
        health += 1;
    }
}
