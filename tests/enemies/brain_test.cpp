// The wave zombie's brain on a baked yard: idling, roaming, sight, the chase, the attack, death.
#include "hud/fake_gravity.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/nav/nav_agent.h"
#include "platform/physics/character_controller.h"
#include "tests/enemies/yard.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plat;

namespace {
// The seconds a zombie spends in each state, one entry per visit, in order.
struct Visit {
    AIState state;
    float seconds;
};
// A frame's time goes to the state it began in; a change made during the frame opens a new visit
// on the next pass. Measured times can therefore be off by about a frame, and the last visit ends
// when the watching does.
std::vector<Visit> watch(Yard& y, intelligence_navmesh& b, float seconds, float dt) {
    std::vector<Visit> v;
    for (float t = 0; t < seconds; t += dt) {
        if (v.empty() || v.back().state != b.state) v.push_back({b.state, 0});
        y.frames(1, dt);
        v.back().seconds += dt;
    }
    return v;
}
// Matches the object itself, not its name or tag, so a second player in the list would not count.
bool observed(intelligence_navmesh& b, const SceneObject& p) {
    const auto& o = b.obs->observed;
    return std::any_of(o.begin(), o.end(), [&](const auto& r) { return r.get() == &p; });
}

// Joins a plain yard before each test. Tests that need a wall or a new yard for each case build
// their own and have to call join themselves.
struct Brain : ::testing::Test {
    Yard y;
    void SetUp() override { y.join(); }
};
} // namespace

TEST_F(Brain, WithoutATargetItIdlesOneToTenSecondsAndRoamsTenToFortyAndNeverChases) {
    SceneObject& z = y.add_zombie({0, 0, 0});
    intelligence_navmesh& b = Yard::brain(z);
    const float dt = 1.0f / 30;
    const Vec3 start = z.position();
    // An idle and a roam together last at most about 50 seconds, so 400 seconds hold some eight
    // such pairs, far more than the six visits asked for.
    const auto visits = watch(y, b, 400, dt);
    // A fresh zombie has no idle time left, so it roams at once.
    ASSERT_GE(visits.size(), 6u);
    EXPECT_EQ(visits[0].state, AIState::roaming);
    for (size_t i = 0; i + 1 < visits.size(); ++i) { // the last visit is cut short
        const Visit& v = visits[i];
        if (v.state == AIState::idle) {
            EXPECT_GE(v.seconds, 1 - dt);
            EXPECT_LE(v.seconds, 10 + 2 * dt);
        } else {
            EXPECT_EQ(v.state, AIState::roaming);
            EXPECT_GE(v.seconds, 10 - dt);
            EXPECT_LE(v.seconds, 40 + 2 * dt);
        }
    }
    EXPECT_GT(distance(z.position(), start), 3); // it walked
    EXPECT_EQ(y.w.service<Audio>().count("zombie_detect"), 0);
}

TEST_F(Brain, APlayerInSightBecomesTheTargetAndTheChaseStartsWithTheDetectSoundOnce) {
    SceneObject& p = y.add_player({0, 0, 12});
    SceneObject& z = y.add_zombie({0, 0, 0});
    intelligence_navmesh& b = Yard::brain(z);
    ASSERT_TRUE(y.until([&] { return b.state == AIState::chase; }, 2));
    EXPECT_EQ(b.TARGET.get(), &p);
    EXPECT_TRUE(observed(b, p));
    y.frames(1);
    EXPECT_EQ(b.state_number, 3); // the chase's own step has run
    // It runs up to the player and attacks; the sound came once.
    ASSERT_TRUE(y.until([&] { return b.state == AIState::attack; }, 10));
    EXPECT_LT(distance(z.position(), p.position()), 1.8f);
    EXPECT_EQ(y.w.service<Audio>().count("zombie_detect"), 1);
    EXPECT_TRUE(y.w.log().contains("starts a chase after hero 50"));
}

TEST(Sight, AWallBlocksSightButDoesNotEndAChaseBegun) {
    Yard y(walled());
    y.join();
    SceneObject& p = y.add_player({0, 0, 5});
    SceneObject& z = y.add_zombie({0, 0, -5});
    intelligence_navmesh& b = Yard::brain(z);
    y.frames(1);
    b.changestateto(AIState::idle);
    b.timer = 100; // stays idle, looking
    y.frames(60);
    EXPECT_EQ(b.TARGET.get(), &p); // heard, not seen
    EXPECT_EQ(b.state, AIState::idle);
    // Out of cover it is seen at once...
    p.set_position({9, 0, 5});
    ASSERT_TRUE(y.until([&] { return b.state == AIState::chase; }, 0.5f));
    // ...and back behind the wall it is hunted round the corner.
    p.set_position({0, 0, 5});
    y.frames(1);
    EXPECT_EQ(b.state, AIState::chase);
    ASSERT_TRUE(y.until([&] { return b.state == AIState::attack; }, 15));
    EXPECT_GT(z.position().z, 0.5f);
}

// The attack range is strict: a gap of exactly 1.8 counts as out of reach from either state.
TEST(Reach, AtOnePointEightItChasesAndAtOnePointSevenNineItAttacks) {
    struct Case {
        AIState from;
        float gap;
        AIState to;
    };
    const Case cases[] = {{AIState::chase, 1.8f, AIState::chase},
                          {AIState::chase, 1.79f, AIState::attack},
                          {AIState::attack, 1.8f, AIState::chase},
                          {AIState::attack, 1.79f, AIState::attack}};
    for (const Case& c : cases) {
        Yard y;
        y.join();
        SceneObject& p = y.add_player({0, 0, 0});
        SceneObject& z = y.add_zombie({-5, 0, 0});
        intelligence_navmesh& b = Yard::brain(z);
        y.frames(2);
        // Target and state are written directly, past changestateto, and the positions come last,
        // so the next frame starts with exactly the wanted gap. The sounds are cleared just before
        // that frame, as the two frames run earlier may have made some.
        b.TARGET = &p;
        b.state = c.from;
        z.set_position({-c.gap, 0, 0});
        p.set_position({0, 0, 0});
        y.w.service<Audio>().clear();
        y.frames(1);
        EXPECT_EQ(b.state, c.to) << c.gap;
        // Entering the chase from an attack sounds again; a chase going on does not.
        const int sounds = c.from == AIState::attack && c.to == AIState::chase ? 1 : 0;
        EXPECT_EQ(y.w.service<Audio>().count("zombie_detect"), sounds) << c.gap;
    }
}

TEST_F(Brain, ADeadTargetSendsItIdleAndLeavesTheObservationList) {
    SceneObject& p = y.add_player({0, 0, 6});
    SceneObject& z = y.add_zombie({0, 0, 0});
    intelligence_navmesh& b = Yard::brain(z);
    ASSERT_TRUE(y.until([&] { return b.state == AIState::chase || b.state == AIState::attack; }, 3));
    p.get<stats>()->health = 0;
    y.frames(1);
    EXPECT_EQ(b.state, AIState::idle);
    EXPECT_FALSE(observed(b, p));
    EXPECT_EQ(b.TARGET.get(), &p); // kept, but not hunted
    // The dead player is still TARGET and still nearby, so two more seconds check that neither
    // starts a new chase.
    y.frames(120);
    EXPECT_NE(b.state, AIState::chase);
}

TEST_F(Brain, ATargetWithoutHealthIsNotThere) {
    SceneObject& p = y.add_player({0, 0, 6});
    p.get<stats>()->set_enabled(false);
    y.w.destroy(p.get<stats>());
    SceneObject& z = y.add_zombie({0, 0, 0});
    intelligence_navmesh& b = Yard::brain(z);
    y.frames(2);
    // With the target set by hand, the answer can only be false because the health is missing, not
    // because no target was chosen.
    b.TARGET = &p;
    EXPECT_FALSE(b.is_target_there_and_alive());
    y.frames(60);
    EXPECT_NE(b.state, AIState::chase);
}

TEST_F(Brain, TheAgentWalksAtTheSpeedOfThePlayingClip) {
    SceneObject& z = y.add_zombie({0, 0, 0});
    intelligence_navmesh& b = Yard::brain(z);
    y.frames(60); // roaming, the walk clip faded in
    ASSERT_EQ(b.state, AIState::roaming);
    EXPECT_NEAR(b.nav_agent()->speed, 1.1f, 0.01f);
    // At 3.4 a second it covers at most about 3.4 of the 20 in these 60 frames, so it is still
    // chasing when the speed is read.
    SceneObject& p = y.add_player({0, 0, 20});
    b.TARGET = &p;
    b.changestateto(AIState::chase);
    y.frames(60);
    EXPECT_NEAR(b.nav_agent()->speed, 3.4f, 0.01f);
    EXPECT_NEAR(z.get<NavAgent>()->velocity().length(), 3.4f, 0.2f);
}

TEST_F(Brain, AnAttackBlowOnTheHostTakesFiveHealthFromTheTarget) {
    SceneObject& p = y.add_player({0, 0, 4});
    SceneObject& z = y.add_zombie({0, 0, 0});
    intelligence_navmesh& b = Yard::brain(z);
    ASSERT_TRUE(y.until([&] { return b.state == AIState::attack; }, 5));
    // The attack clip strikes 0.7 s in, every 1.4 s.
    ASSERT_TRUE(y.until([&] { return p.get<stats>()->health < 100; }, 1.5f));
    EXPECT_FLOAT_EQ(p.get<stats>()->health, 95);
    // 88 frames are about 1.47 seconds: past the next blow at 1.4 and well short of the one at
    // 2.8, so exactly one more blow of 5 lands.
    y.frames(88);
    EXPECT_FLOAT_EQ(p.get<stats>()->health, 90);
    // Outside an attack the event does nothing.
    b.state = AIState::chase;
    z.find_child("Model")->send("attack_ai");
    EXPECT_FLOAT_EQ(p.get<stats>()->health, 90);
}

TEST_F(Brain, ItTurnsToFaceItsTargetButNotToOneStraightAbove) {
    SceneObject& p = y.add_player({5, 0, 0});
    SceneObject& z = y.add_zombie({0, 0, 0});
    intelligence_navmesh& b = Yard::brain(z);
    y.frames(1);
    b.TARGET = &p;
    const Quat before = z.rotation();
    // Straight above, the direction has no level part and so gives no heading; the rotation has to
    // stay exactly as it was.
    p.set_position(z.position() + Vec3(0, 3, 0));
    b.managerotation();
    EXPECT_EQ(z.rotation(), before);
    p.set_position(z.position() + Vec3(5, 0, 0));
    // Each call may turn it only part of the way, so many are made, without running frames, which
    // could also move it.
    for (int i = 0; i < 200; ++i) b.managerotation();
    EXPECT_NEAR(z.forward().x, 1, 0.01f);
}

TEST_F(Brain, ARoamingPointIsWalkableAndKeptWhenNoneLiesNear) {
    SceneObject& z = y.add_zombie({0, 0, 0});
    intelligence_navmesh& b = Yard::brain(z);
    for (int i = 0; i < 20; ++i) {
        const Vec3 p = b.getrandompoint();
        EXPECT_LE(std::abs(p.x), 30.01f);
        EXPECT_LE(std::abs(p.z), 30.01f);
    }
    // Far above the yard nothing walkable is within reach: the old point stays.
    const Vec3 kept = b.pos;
    z.set_position({0, 500, 0});
    EXPECT_EQ(b.getrandompoint(), kept);
}

TEST_F(Brain, DisablingStopsTheThinkingAndEnablingResumesFromTheSameState) {
    SceneObject& z = y.add_zombie({0, 0, 0});
    intelligence_navmesh& b = Yard::brain(z);
    y.frames(30);
    ASSERT_EQ(b.state, AIState::roaming);
    b.set_enabled(false);
    // Read after disabling, so the exact comparison below shows that not even one frame's worth
    // was taken.
    const float left = b.timer;
    y.frames(30);
    EXPECT_EQ(b.timer, left);
    b.set_enabled(true);
    y.frames(30);
    EXPECT_EQ(b.state, AIState::roaming);
    EXPECT_LT(b.timer, left);
}

TEST_F(Brain, ADeadZombieStopsFallsStillAndIsGoneAfterFourSeconds) {
    SceneObject& z = y.add_zombie({0, 0, 0});
    intelligence_navmesh& b = Yard::brain(z);
    y.frames(30);
    z.get<stats>()->health = 0;
    y.frames(2);
    EXPECT_EQ(b.state, AIState::death);
    EXPECT_EQ(b.state_number, 0);
    EXPECT_EQ(z.find_child("Model")->get<Animator>()->get_int("state"), 0);
    EXPECT_FLOAT_EQ(b.nav_agent()->speed, 0);
    EXPECT_FALSE(z.get<CharacterController>()->enabled());
    EXPECT_FALSE(z.get<fake_gravity>()->enabled());
    // A Ref turns false once its object is destroyed, where the plain reference z would say
    // nothing.
    Ref<SceneObject> alive(&z);
    // With the two frames above this makes 232, short of the 240 in four seconds; the next 20
    // bring it to 252, past them.
    y.frames(60 * 4 - 10);
    EXPECT_TRUE(alive);
    y.frames(20);
    EXPECT_FALSE(alive);
}
