// A wave zombie on two peers: the host thinks, the other peer follows its state stream.
#include "enemies/ai_sync.h"
#include "platform/anim/animator.h"
#include "tests/enemies/yard.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
struct TwoPeers {
    NetHub hub;
    Yard host{make("host")};
    Yard guest{make("guest")};
    YardOptions make(const char* name) {
        YardOptions o;
        o.hub = &hub;
        o.name = name;
        return o;
    }
    TwoPeers() {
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
    SceneObject* copy_of(SceneObject& z) {
        const int id = z.get<NetIdentity>()->id;
        NetIdentity* c = guest.net().find(id);
        return c ? &c->object() : nullptr;
    }
};
} // namespace

TEST(Sync, AnotherPeersBrainIsOffAndItsCopyFollowsTheStream) {
    TwoPeers peers;
    SceneObject& z = peers.host.add_zombie({0, 0, 0});
    peers.frames(3);
    SceneObject* copy = peers.copy_of(z);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(Yard::brain(z).enabled());
    EXPECT_FALSE(Yard::brain(*copy).enabled());
    EXPECT_FALSE(copy->get<NavAgent>()->enabled());
    peers.frames(60 * 5); // roaming on the host
    EXPECT_GT(distance(z.position(), {0, 0, 0}), 1);
    EXPECT_LT(distance(copy->position(), z.position()), 0.6f);
    EXPECT_LT(angle_between(copy->rotation(), z.rotation()), 10);
    EXPECT_EQ(copy->find_child("Model")->get<Animator>()->get_int("state"), 2);
    z.get<stats>()->health = 40;
    peers.frames(12);
    EXPECT_FLOAT_EQ(copy->get<stats>()->health, 40);
}

TEST(Sync, ACopyStaysWhereItWasMadeUntilTheFirstStream) {
    TwoPeers peers;
    SceneObject& z = peers.host.add_zombie({5, 0, 5});
    peers.guest.frames(1);
    SceneObject* copy = peers.copy_of(z);
    ASSERT_NE(copy, nullptr);
    peers.guest.frames(3); // nothing streamed yet: the host has not stepped
    EXPECT_LT(distance(copy->position(), {5, 0, 5}), 0.1f); // its fake gravity tugs a little
}

TEST(Sync, ADeadZombieIsGoneOnBothPeersAfterMoreThanFourSeconds) {
    TwoPeers peers;
    SceneObject& z = peers.host.add_zombie({0, 0, 0});
    peers.frames(3);
    Ref<SceneObject> mine(&z);
    Ref<SceneObject> theirs(peers.copy_of(z));
    ASSERT_TRUE(theirs);
    z.get<stats>()->health = 0;
    peers.frames(60 * 4 - 6);
    EXPECT_TRUE(mine);
    EXPECT_TRUE(theirs);
    EXPECT_EQ(Yard::brain(*theirs).state, AIState::death); // the streamed health killed the copy
    peers.frames(12);
    EXPECT_FALSE(mine);
    EXPECT_FALSE(theirs);
}

TEST(Sync, AStreamOutOfRangeIsDropped) {
    TwoPeers peers;
    SceneObject& z = peers.host.add_zombie({0, 0, 0});
    peers.frames(3);
    SceneObject* copy = peers.copy_of(z);
    ASSERT_NE(copy, nullptr);
    Yard::brain(z).set_enabled(false); // nothing sets the state again
    Yard::brain(z).anim->set_int("state", 9); // no such state
    z.get<stats>()->health = 7;
    peers.frames(12);
    EXPECT_NE(copy->get<stats>()->health, 7);
    EXPECT_TRUE(peers.guest.w.log().contains("out of range; dropped"));
}
