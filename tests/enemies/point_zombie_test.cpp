// The spawn-point zombie's brain on the host: its strength, its reach, whom it hunts, its death.
#include "enemies/intelligence_observation.h"
#include "enemies/navmesh_targetonly.h"
#include "platform/physics/rigidbody.h"
#include "tests/enemies/yard.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
struct PointZombie : ::testing::Test {
    Yard y;
    void SetUp() override { y.join(); }
    // A copy of the level's resident zombie, made as a spawn point makes it.
    navmesh_targetonly& make(Vec3 at, float health = 60, float powerlevel = 1) {
        // Health and power level are written to the template before the copy is made, because the
        // copy works out its starting health from them as it is created. Changing them on the
        // finished copy would be too late.
        World::Scope scope(y.w);
        SceneObject* tpl = y.w.load_template("ai/Resident");
        EXPECT_NE(tpl, nullptr);
        navmesh_targetonly* proto = tpl->get<navmesh_targetonly>();
        const float h = proto->Health, p = proto->powerlevel;
        proto->Health = health;
        proto->powerlevel = powerlevel;
        SceneObject* z = y.w.instantiate(*tpl, at, Quat::identity());
        // The template is shared by later calls, so its own values go back at once; otherwise one
        // case would leak into the next.
        proto->Health = h;
        proto->powerlevel = p;
        return *z->get<navmesh_targetonly>();
    }
};
} // namespace

// Health is multiplied by the whole part of the power level: 50 at 2.9 gives 50 * 2 = 100, not
// 145. Speed follows 4 + 0.5 * level up to 8, so 2.9 gives 5.45 and 12 stops at 8. The animation
// level follows 1 + 0.1 * level up to 2, so 2.9 gives 1.29 and 12 stops at 2.
TEST_F(PointZombie, ItsPowerLevelSetsItsHealthSpeedAndAnimationLevel) {
    struct Case {
        float health, powerlevel;
        float start_health, speed, level;
    };
    for (const Case c : {Case{50, 1, 50, 4.5f, 1.1f}, Case{50, 2.9f, 100, 5.45f, 1.29f},
                         Case{10, 8, 80, 8, 1.8f}, Case{10, 12, 120, 8, 2}}) {
        navmesh_targetonly& z = make({0, 0, 0}, c.health, c.powerlevel);
        EXPECT_FLOAT_EQ(z.Health, c.start_health) << c.powerlevel;
        // Health is right from creation, but speed and animation level are read only after the
        // brain has had a frame.
        y.frames(1);
        EXPECT_FLOAT_EQ(z.agent->speed, c.speed) << c.powerlevel;
        EXPECT_FLOAT_EQ(z.anim->get_float("level"), c.level) << c.powerlevel;
        y.w.destroy(&z.object());
    }
    // Below power level 1 it is dead at once.
    navmesh_targetonly& z = make({0, 0, 0}, 50, 0.5f);
    // The whole part of 0.5 is 0, so it starts with no health and its first frame finds it dead.
    y.frames(1);
    EXPECT_EQ(z.phase, AIState::death);
}

TEST_F(PointZombie, AtTwoPointFourItAttacksAndFartherItChases) {
    for (const auto& [gap, phase] : {std::pair{2.4f, AIState::attack}, std::pair{2.5f, AIState::chase}}) {
        SceneObject& p = y.add_player({0, 0, 0});
        navmesh_targetonly& z = make({-gap, 0, 0});
        y.frames(1);
        z.TARGET = &p;
        // The zombie may have moved in the frame before, so it is put back to make the gap exact:
        // the two cases lie only 0.1 apart, on either side of the reach.
        z.agent->warp({-gap, 0, 0});
        y.frames(1);
        EXPECT_EQ(z.phase, phase) << gap;
        EXPECT_EQ(z.anim->get_int("state"), phase == AIState::attack ? 3 : 2) << gap;
        y.w.destroy(&z.object());
        y.w.destroy(&p);
        y.frames(1);
    }
}

// The order of entry decides, not the distance: the first player is 15 away and the second only 6.
// When the first dies the zombie spends one frame idle without a target, and picks the second in
// the frame after.
TEST_F(PointZombie, ItHuntsTheFirstPlayerInItsVolumeThenTheNextWhenThatOneDies) {
    navmesh_targetonly& z = make({0, 0, 0});
    SceneObject& first = y.add_player({15, 0, 0}, 50);
    y.frames(3);
    SceneObject& second = y.add_player({-6, 0, 0}, 51); // nearer, but later
    y.frames(3);
    ASSERT_EQ(z.obser_script->observed.size(), 2u);
    EXPECT_EQ(z.TARGET.get(), &first);
    EXPECT_EQ(z.phase, AIState::chase);
    first.get<stats>()->health = 0;
    y.frames(1);
    EXPECT_EQ(z.TARGET.get(), nullptr);
    EXPECT_EQ(z.phase, AIState::idle);
    y.frames(1);
    EXPECT_EQ(z.TARGET.get(), &second);
    EXPECT_NE(z.phase, AIState::idle);
}

TEST_F(PointZombie, ADeadZombieFallsThenFreezesAfterSixSeconds) {
    navmesh_targetonly& z = make({0, 0, 0});
    y.frames(2);
    z.Health = 0;
    y.frames(1);
    EXPECT_EQ(z.phase, AIState::death);
    EXPECT_EQ(z.state_number, 0);
    EXPECT_FALSE(z.agent->enabled());
    EXPECT_FALSE(z.anim->enabled());
    EXPECT_FALSE(z.obser_script->enabled());
    Rigidbody* bone = z.ragdoll.at(0).get();
    EXPECT_FALSE(bone->is_kinematic);
    // Six seconds are 360 frames. The check at 350 finds the brain still on and the one at 370
    // finds it off, with the bones kinematic again so that the body no longer falls.
    y.frames(60 * 6 - 10);
    EXPECT_TRUE(z.enabled());
    y.frames(20);
    EXPECT_FALSE(z.enabled());
    EXPECT_TRUE(bone->is_kinematic);
    EXPECT_FALSE(z.colliders.at(0)->enabled());
}

TEST_F(PointZombie, ItsAttackHurtsItsTargetFiveAtATime) {
    SceneObject& p = y.add_player({0, 0, 0});
    navmesh_targetonly& z = make({-2, 0, 0});
    // The gap of 2 is inside the reach of 2.4, so it attacks from where it stands. Waiting ends on
    // the first loss of health, so 95 is the result of a single hit.
    ASSERT_TRUE(y.until([&] { return p.get<stats>()->health < 100; }, 3));
    EXPECT_EQ(z.phase, AIState::attack);
    EXPECT_FLOAT_EQ(p.get<stats>()->health, 95);
}
