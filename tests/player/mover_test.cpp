// Player movement: the body's turn, the two modes and their parameters, the jump from the clip's
// event, air motion, and what other copies and other screens do.
#include "yard.h"

#include <gtest/gtest.h>

#include <cmath>

using plat::Vec3;

namespace {

float wrapped(float a) { // into -180..180
    // The signed short way from 0, so 350 becomes -10 and yaws on either side of north can be
    // compared directly.
    return plat::delta_angle(0, a);
}

} // namespace

TEST(Mover, TheBodyTurnsToTheCameraTheShortWayRound) {
    Yard y;
    y.playing();
    // From 350 to 10 is 20 degrees through north, or 340 the other way.
    y.hero->set_euler_angles({0, 350, 0});
    y.cam->X = 10;
    y.frames(2); // the rig takes the yaw after the first frame
    for (int i = 0; i < 120; ++i) {
        y.frames();
        // On the short way the wrapped yaw stays between -10 and 10. A turn the long way, or an
        // overshoot, would break this bound on some frame even if the end value were right.
        EXPECT_LE(std::fabs(wrapped(y.yaw())), 10.01f) << "frame " << i << " yaw " << y.yaw();
    }
    EXPECT_NEAR(wrapped(y.yaw()), 10, 0.5f);
    EXPECT_TRUE(y.mover->strafing);
}

TEST(Mover, ModesFollowTheStickAndTheButtons) {
    struct Case {
        float x, y;
        int button; // -1: none
        bool strafing;
        float horizontal, vertical; // what the parameters head for
    };
    // Without a button, a pushed stick means free run, and the vertical parameter heads for |x| +
    // |y|: 2 for (1, 1) and 0.3 for (-0.3, 0). An idle stick or either button means strafing,
    // where both axes pass through unchanged.
    for (const Case c : {Case{0, 0, -1, true, 0, 0}, Case{0, 0, 0, true, 0, 0},
                         Case{0.5f, -1, 0, true, 0.5f, -1}, Case{-1, 0.5f, 1, true, -1, 0.5f},
                         Case{1, 1, -1, false, 0, 2}, Case{-0.3f, 0, -1, false, 0, 0.3f}}) {
        // A fresh yard per case matters: free run leaves the horizontal parameter alone, so the
        // expected 0 would otherwise be the previous case's value.
        Yard y;
        y.playing();
        y.touch().set_axis("Horizontal", c.x);
        y.touch().set_axis("Vertical", c.y);
        if (c.button >= 0) y.touch().press_button(c.button);
        y.frames(60);
        EXPECT_EQ(y.mover->strafing, c.strafing) << c.x << "," << c.y;
        EXPECT_EQ(y.anim->get_bool("IsStrafing"), c.strafing);
        // The stored input is the raw stick, compared exactly; only the animator parameters
        // approach their goals over time.
        EXPECT_EQ(y.mover->input, (plat::Vec2{c.x, c.y}));
        EXPECT_NEAR(y.anim->get_float("InputVertical"), c.vertical, 0.01f) << c.x << "," << c.y;
        EXPECT_NEAR(y.anim->get_float("InputHorizontal"), c.horizontal, 0.01f) << c.x << "," << c.y;
        EXPECT_TRUE(y.anim->get_bool("IsGrounded"));
    }
}

TEST(Mover, FreeRunKeepsTheLastSidewaysParameter) {
    Yard y;
    y.playing();
    y.touch().set_axis("Horizontal", 0.8f);
    y.touch().set_axis("Vertical", 0.2f);
    // Strafing first brings the horizontal parameter to 0.8. After the release nothing writes it
    // any more, while the vertical one moves from 0.2 to 0.8 + 0.2 = 1.
    y.touch().press_button(1);
    y.frames(60);
    y.touch().release_button(1);
    y.frames(60);
    EXPECT_FALSE(y.mover->strafing);
    EXPECT_NEAR(y.anim->get_float("InputHorizontal"), 0.8f, 0.01f);
    EXPECT_NEAR(y.anim->get_float("InputVertical"), 1.0f, 0.01f);
}

TEST(Mover, TheStrafeTimerCountsLastFramesModeAndTightensTheTurn) {
    Yard y;
    y.playing();
    y.frames(1); // aiming from now on (no stick)
    // Read after the first frame, because that frame only sets the mode; from the next one on,
    // each frame adds exactly one dt.
    const float start = y.mover->strafe_timer;
    y.frames(60);
    EXPECT_NEAR(y.mover->strafe_timer, start + 60 * Yard::dt, 1e-4f);
    // Past 0.6 s the turn time eases toward 0.01 s at the frame's fraction.
    const float before = y.mover->smooth_goal;
    y.frames(1);
    // One frame closes a dt-sized share of the remaining gap, so the goal nears 0.01 ever more
    // slowly and never jumps there.
    EXPECT_NEAR(y.mover->smooth_goal, before + (0.01f - before) * Yard::dt, 1e-6f);

    y.touch().set_axis("Vertical", 1);
    y.frames(1); // free run now, but the timer saw last frame's aiming
    EXPECT_FALSE(y.mover->strafing);
    EXPECT_GT(y.mover->strafe_timer, 1.0f);
    y.frames(1);
    // The timer drops to zero in one step instead of counting down.
    EXPECT_EQ(y.mover->strafe_timer, 0);
    const float eased = y.mover->smooth_goal;
    y.frames(1);
    // Back in free run the turn time eases toward 0.2 by the same rule, from wherever aiming had
    // left it.
    EXPECT_NEAR(y.mover->smooth_goal, eased + (0.2f - eased) * Yard::dt, 1e-6f);
}

TEST(Mover, FreeRunTurnsTowardTheStickAroundTheCameraYaw) {
    struct Case {
        float x, y, camera, target;
    };
    // The stick's angle is measured clockwise from forward and added to the camera yaw: (0, -1) is
    // 180, plus 30 gives 210; (-1, 1) is -45, plus 90 gives 45; (0.5, -0.5) is 135, less 20 gives
    // 115.
    for (const Case c : {Case{0, 1, 0, 0}, Case{1, 0, 0, 90}, Case{0, -1, 30, 210}, Case{-1, 1, 90, 45},
                         Case{0.5f, -0.5f, -20, 115}}) {
        Yard y;
        y.playing();
        y.cam->X = c.camera;
        // The camera needs this frame to take its yaw before the stick is pushed, or the target
        // would be built on the old one.
        y.frames(1);
        y.touch().set_axis("Horizontal", c.x);
        y.touch().set_axis("Vertical", c.y);
        y.frames(1);
        const float camera_yaw = y.camera->object().euler_angles().y;
        EXPECT_NEAR(y.mover->targetRot, std::atan2(c.x, c.y) * 57.29578f + camera_yaw, 1e-3f);
        // Wrapped because the sum may be a full turn away from the listed target, depending on how
        // the camera's yaw is reported.
        EXPECT_NEAR(wrapped(y.mover->targetRot - c.target), 0, 1e-3f) << c.x << "," << c.y;
        y.frames(120);
        EXPECT_NEAR(wrapped(y.yaw() - c.target), 0, 0.5f) << c.x << "," << c.y;
    }
}

TEST(Mover, AJumpFromTheClipRisesFallsByGravityAndLands) {
    Yard y;
    y.playing();
    y.frames(10);
    ASSERT_TRUE(y.mover->grounded);
    y.native().tap_key(plat::key::c);
    y.frames(1);
    EXPECT_EQ(y.anim->current_state(), "Jump");
    // Bounds the wait for the clip's event to about 30 frames, so a jump that never comes fails
    // the assertion below instead of hanging.
    int guard = 0;
    while (y.mover->MOVE_dir.y != y.mover->DESIRED_MAG && guard++ < 30) y.frames(1);
    ASSERT_EQ(y.mover->MOVE_dir.y, 6.0f); // execute_jump came from the clip, through the model
    y.frames(1);                          // still grounded when this frame began: the take-off move
    float vy = y.mover->MOVE_dir.y;
    EXPECT_EQ(vy, 6.0f);
    float peak = 0;
    int airborne = 0;
    for (; airborne < 120; ++airborne) {
        y.frames(1);
        // Leaves before the gravity check, since that check holds only for frames that end in the
        // air.
        if (y.mover->grounded) break;
        // Gravity is 20 per second squared, taken off the previous frame's speed once per frame.
        EXPECT_NEAR(y.mover->MOVE_dir.y, vy - 20 * Yard::dt, 1e-4f);
        vy = y.mover->MOVE_dir.y;
        peak = std::max(peak, y.hero->position().y);
    }
    EXPECT_GT(airborne, 20);
    // The ideal height is v * v / 2g = 36 / 40 = 0.9; the tolerance allows for motion in whole
    // frames.
    EXPECT_NEAR(peak, 6.0f * 6.0f / (2 * 20), 0.15f);
    EXPECT_TRUE(y.mover->grounded);
    EXPECT_NEAR(y.hero->position().y, 0, 0.03f);
    // A landing keeps its vertical speed while grounded.
    const float landed = y.mover->MOVE_dir.y;
    EXPECT_LT(landed, 0);
    y.frames(5);
    EXPECT_EQ(y.mover->MOVE_dir.y, landed);
}

TEST(Mover, AirMotionIsAllOrNothingAlongTheFacing) {
    struct Case {
        float vertical, horizontal;
        bool moving;
    };
    // The switch lies between (0.2, 0.2), which gives no motion, and (0.3, 0.2), which gives the
    // full speed of 3. Backward and sideways sticks also push along the facing, so the stick
    // decides whether to move but not where.
    for (const Case c : {Case{0, 0, false}, Case{0.3f, 0, false}, Case{0.2f, 0.2f, false},
                         Case{0.3f, 0.2f, true}, Case{-1, 0, true}, Case{0.1f, -0.9f, true}}) {
        Yard y;
        y.playing();
        // High enough that the character is still falling after the three frames.
        y.hero->set_position({0, 50, 0});
        y.hero->set_euler_angles({0, 30, 0});
        // The camera looks the way the body already faces, so no turn mixes into the direction
        // check.
        y.cam->X = 30;
        // With smoothing on, the axes would ramp up, and the small values near the switch might
        // not be reached within three frames.
        y.native().set_smoothing("Vertical", 0, 0, false);
        y.native().set_smoothing("Horizontal", 0, 0, false);
        y.native().set_axis("Vertical", c.vertical);
        y.native().set_axis("Horizontal", c.horizontal);
        y.frames(3);
        ASSERT_FALSE(y.mover->grounded);
        const Vec3 flat{y.mover->MOVE_dir.x, 0, y.mover->MOVE_dir.z};
        if (c.moving) {
            EXPECT_NEAR(flat.length(), 3.0f, 1e-4f) << c.vertical << "," << c.horizontal;
            EXPECT_NEAR(plat::dot(flat.normalized(), y.hero->forward()), 1, 1e-4f);
        } else {
            EXPECT_EQ(flat.length(), 0) << c.vertical << "," << c.horizontal;
        }
    }
}

TEST(Mover, OtherCopiesAndOtherScreensTakeNoInput) {
    Yard y;
    plat::SceneObject& puppet = y.character("puppet", {5, 0, 0});
    puppet.tag = "otherplayer";
    y.playing();
    y.touch().set_axis("Vertical", 1);
    y.touch().set_axis("Horizontal", 1);
    y.frames(30);
    const p_mover* other = puppet.get<p_mover>();
    EXPECT_FALSE(other->strafing);
    EXPECT_EQ(other->input, (plat::Vec2{}));
    // Exact equality: neither the stick, nor root motion, nor gravity may shift a copy that
    // belongs to someone else.
    EXPECT_EQ(puppet.position(), (Vec3{5, 0, 0}));
    EXPECT_FALSE(puppet.find_child("Model")->get<plat::Animator>()->apply_root_motion);
    EXPECT_TRUE(y.anim->apply_root_motion);
    EXPECT_FALSE(y.mover->strafing);

    // In the shop the stick does nothing, but the character still falls and lands.
    y.screen("Shop");
    y.hero->set_position({0, 3, 0});
    // The stick is still held at (1, 1) from before, so the zero input below comes from the screen
    // alone. With no input the mover counts as strafing again.
    y.frames(90);
    EXPECT_TRUE(y.mover->strafing);
    EXPECT_EQ(y.mover->input, (plat::Vec2{}));
    EXPECT_NEAR(y.anim->get_float("InputVertical"), 0, 0.01f);
    EXPECT_TRUE(y.mover->grounded);
    EXPECT_NEAR(y.hero->position().y, 0, 0.03f);
}

TEST(Mover, ADisabledMoverDoesNothing) {
    Yard y;
    y.playing();
    y.hero->set_position({0, 3, 0});
    y.mover->set_enabled(false);
    y.frames(30);
    // Exactly the starting height: the fall is the mover's own work, so with it disabled nothing
    // pulls the character down.
    EXPECT_EQ(y.hero->position().y, 3);
}
