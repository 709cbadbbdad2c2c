// The aim pose and the aim marker: the spine while aiming with a weapon and at rest, the head's
// look-at in the IK pass, and the marker's easing and jitter.
#include "yard.h"

#include "items/p_equipment.h"
#include "items/p_items.h"
#include "player/crosshair_controller.h"
#include "player/p_ik.h"
#include "player/p_lookat.h"

#include <gtest/gtest.h>

#include <cmath>

using plat::Quat;
using plat::Vec3;

namespace {

struct Aim : Yard {
    p_equipment* eq = nullptr;
    p_lookat* look = nullptr;
    plat::SceneObject* spine = nullptr;
    // A tilt that is neither zero nor equal to an aiming pose, so a spine left at rest can be told
    // from one that was reset to identity.
    Quat rest = Quat::euler(10, 0, 0);

    Aim() {
        {
            // The guard lives in its own block so that it ends before playing() is called. The
            // components are added and their fields filled in while it is in force.
            plat::World::Building b(w);
            eq = &hero->add<p_equipment>();
            spine = &w.create("spine", hero);
            spine->local_position = {0, 1.2f, 0};
            spine->local_rotation = rest;
            look = &hero->add<p_lookat>();
            look->spine = spine;
            look->anim = anim;
            // The camera pitch is divided by this value, so 2 halves it.
            look->updownoffset = 2;
            // Three different numbers, so that a reset which mixes up or drops an axis is noticed.
            look->default_reset = {1, 2, 3};
        }
        playing();
    }
    // The type is weapon whatever the name, so holding "none_hands" differs from holding "AK" by
    // name alone.
    void hold(const char* name) {
        eq->use_slot = std::make_shared<item>();
        eq->use_slot->name = name;
        eq->use_slot->type = itemtype::weapon;
    }
};

void expect_near(Vec3 a, Vec3 b, float tol, const char* what = "") {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

} // namespace

TEST(AimPose, WhileAimingWithARifleTheSpineFollowsTheFacingTiltedByTheWeaponAndThePitch) {
    Aim a;
    a.hold("AK");
    a.look->OFFSET = {5, 0, 0};
    a.cam->Y = 20;
    a.hero->set_euler_angles({0, 30, 0});
    a.cam->X = 30;
    a.frames(1);
    ASSERT_TRUE(a.anim->get_bool("IsStrafing"));
    EXPECT_FLOAT_EQ(a.look->sensitive_offset.x, 10); // pitch 20 over 2
    // The easing is followed frame by frame. The goal is (5, 0, 0) + (10, 0, 0) = (15, 0, 0), and
    // each frame closes a share of dt * 2 of what is left, so the old value must be read before
    // the frame runs.
    for (int i = 0; i < 3; ++i) {
        const Vec3 before = a.look->base_rot;
        a.frames(1);
        const Vec3 goal = a.look->OFFSET + a.look->sensitive_offset;
        EXPECT_EQ(a.look->goal_rot, goal);
        expect_near(a.look->base_rot, plat::lerp(before, goal, Yard::dt * 2), 1e-5f);
    }
    // The spine looks along the character's facing, then turns by base_rot in its own axes.
    const Vec3 target = a.hero->position() + a.hero->forward() * 300;
    // The order of the product matters: the look rotation comes first, and base_rot then turns
    // about the axes it produced. The target is 300 ahead at the height of the hero's origin,
    // while the spine sits 1.2 higher, so the look direction dips very slightly.
    const Quat expected =
        Quat::look_rotation((target - a.spine->position()).normalized()) * Quat::euler(a.look->base_rot);
    // Two axes fix a rotation completely. Comparing them avoids a false mismatch between a
    // quaternion and its negative, which stand for the same rotation.
    expect_near(a.spine->forward(), expected.forward(), 1e-4f, "forward");
    expect_near(a.spine->up(), expected.up(), 1e-4f, "up");
}

TEST(AimPose, BareHandsOrFreeRunLeaveTheSpineAtRestAndResetTheEasing) {
    struct Case {
        const char* held;
        bool stick;
    };
    // Each case removes one condition for aiming: the first changes the held item, the second
    // keeps the rifle but pushes the stick.
    for (const Case c : {Case{"none_hands", false}, Case{"AK", true}}) {
        Aim a;
        a.hold("AK");
        a.look->OFFSET = {5, 0, 0};
        a.frames(10); // aiming: eased away from the rest
        // Guards the check below, which would prove nothing if the easing had never left its reset
        // value.
        ASSERT_NE(a.look->base_rot, a.look->default_reset);
        a.hold(c.held);
        if (c.stick) a.touch().set_axis("Vertical", 1);
        a.frames(2);
        // Exact equality after two frames shows that the value is set back outright and not eased,
        // since easing would leave a remainder.
        EXPECT_EQ(a.look->base_rot, (Vec3{1, 2, 3})) << c.held;
        EXPECT_EQ(a.spine->local_rotation, a.rest) << c.held;
    }
}

TEST(AimPose, OnlyTheLocalPlayersCameraPitchReachesTheSpine) {
    Aim a;
    a.hold("AK");
    a.cam->Y = 30;
    a.hero->tag = "otherplayer";
    // The local pitch of 30 over 2 would give 15, so a 7 that survives both frames shows that the
    // camera was not consulted for this character.
    a.look->sensitive_offset = {7, 0, 0}; // as replication wrote it
    // The flag is set by hand before each of the two frames, so both start out in the aiming
    // state.
    a.anim->set_bool("IsStrafing", true);
    a.frames(1);
    a.anim->set_bool("IsStrafing", true);
    a.frames(1);
    EXPECT_EQ(a.look->sensitive_offset.x, 7);
}

TEST(AimPose, AZeroDivisorMeansNoTiltAndOneLogLine) {
    Aim a;
    a.hold("AK");
    a.look->updownoffset = 0;
    a.cam->Y = 30;
    // Several frames run so that a message repeated every frame would be counted more than once.
    a.frames(5);
    EXPECT_EQ(a.look->sensitive_offset.x, 0);
    // An infinite or undefined tilt would pass through the easing into the spine's rotation and
    // stay there, so both ends of that path are checked.
    EXPECT_TRUE(std::isfinite(a.look->base_rot.x));
    EXPECT_TRUE(std::isfinite(a.spine->rotation().w));
    EXPECT_EQ(a.w.log().count("updownoffset is 0"), 1);
}

TEST(AimPose, TheHeadLooksAtAFixedPointBesideTheCharacterInTheIkPass) {
    Yard y;
    plat::SceneObject& model = *y.hero->find_child("Model");
    plat::SceneObject& head = y.w.create("head", &model);
    head.local_position = {0, 1.7f, 0};
    auto& ik = model.add<p_ik>();
    ik.anim = y.anim;
    ik.offset = {3, 1.7f, 0};
    ik.weight = 1;
    y.anim->look_at_bone = &head;
    y.playing();
    // With the mover off, the position and facing set below are still in place when the pose is
    // checked.
    y.mover->set_enabled(false); // the body stays as placed
    y.hero->set_position({2, 0, 2});
    y.hero->set_euler_angles({0, 90, 0}); // the offset is in world axes: turning does not move it
    y.frames(1);
    EXPECT_EQ(y.anim->look_at_weight(), 1);
    expect_near(y.anim->look_at_position(), y.hero->position() + Vec3{3, 1.7f, 0}, 1e-5f);
    expect_near(head.forward(), (y.anim->look_at_position() - head.position()).normalized(), 1e-4f);

    ik.weight = 0.5f;
    // The frame before left the head fully turned to the target. It is put back to identity so
    // that the half weight starts from a known pose, and the result should lie midway between that
    // and the full turn.
    head.set_rotation(Quat::identity());
    y.frames(1);
    const Quat full = Quat::look_rotation((y.anim->look_at_position() - head.position()).normalized());
    EXPECT_NEAR(plat::angle_between(head.rotation(), full), plat::angle_between(Quat::identity(), full) / 2,
                1);
}

TEST(Crosshair, EasesTowardItsRestAndJumpsByTheSpread) {
    Yard y;
    crosshair_controller* marker;
    p_items* inv;
    {
        plat::World::Building b(y.w);
        marker = &y.w.create("crosshair", y.rig).add<crosshair_controller>();
        marker->smooth = 5;
        marker->goal = {0, 0, 30};
        inv = &y.hero->add<p_items>();
    }
    marker->object().local_position = {0, 0, 10};
    y.frames(1);
    EXPECT_EQ(crosshair_controller::ins.get(), marker);
    // From 10 toward 30, one frame covers the share dt * smooth of the 20 units in between.
    EXPECT_NEAR(marker->object().local_position.z, 10 + 20 * (Yard::dt * 5), 1e-4f);

    struct Case {
        bool has_recoil;
        float spray;
    };
    // The last case keeps a spray of 2 and only clears has_recoil, so the flag alone must be
    // enough to stop the jumps.
    for (const Case c : {Case{true, 0.5f}, Case{true, 2}, Case{false, 2}}) {
        y.console->has_recoil = c.has_recoil;
        inv->cur_spray = c.spray;
        float largest = 0;
        for (int i = 0; i < 200; ++i) {
            // The marker is put back before each call, so jumps do not add up and the distance
            // measures a single one. No frame runs in the loop, so easing plays no part.
            marker->object().local_position = marker->goal;
            marker->recoil();
            largest = std::max(largest, plat::distance(marker->object().local_position, marker->goal));
        }
        if (c.has_recoil) {
            EXPECT_LE(largest, c.spray + 1e-5f);
            // A single jump may be small, but the largest of 200 should pass half the spread.
            // Together with the upper bound this shows that the jump scales with cur_spray.
            EXPECT_GT(largest, c.spray * 0.5f); // it does jump
        } else {
            EXPECT_EQ(largest, 0);
        }
    }
}
