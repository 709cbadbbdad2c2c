// Smoothing and rotation helpers against values worked by hand.
#include "platform/core/math.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(Smoothing, LerpAndPingPong) {
    EXPECT_FLOAT_EQ(lerp(2, 4, 0.5f), 3);
    EXPECT_FLOAT_EQ(lerp(2, 4, 1.5f), 4);
    EXPECT_FLOAT_EQ(lerp(2, 4, -1), 2);
    EXPECT_FLOAT_EQ(lerp_unclamped(2, 4, 1.5f), 5);
    EXPECT_EQ(lerp(Vec3{0, 0, 0}, Vec3{2, 4, 6}, 0.5f), (Vec3{1, 2, 3}));
    struct Case {
        float t, len, want;
    };
    for (const Case c :
         {Case{0, 2, 0}, Case{1, 2, 1}, Case{3, 2, 1}, Case{4, 2, 0}, Case{5.5f, 2, 1.5f}, Case{-1, 2, 1}}) {
        EXPECT_FLOAT_EQ(ping_pong(c.t, c.len), c.want) << "t=" << c.t;
    }
}

TEST(Smoothing, SmoothDampOneStepByHand) {
    // s = 1: w = 2, x = 0.2, e = 1 / (1 + 0.2 + 0.0192 + 0.00188) = 0.818947
    // c = -10, tmp = (0 + 2 * -10) * 0.1 = -2, v = (0 - 2 * -2) * e = 3.27579
    // result = 10 + (-10 - 2) * e = 0.172634
    float v = 0;
    const float r = smooth_damp(0, 10, v, 1.0f, 0.1f);
    EXPECT_NEAR(r, 0.172634f, 1e-5f);
    EXPECT_NEAR(v, 3.27579f, 1e-4f);
    // Smoothing time floored at 0.0001: all but there in one step, not past it.
    float v2 = 0;
    const float r2 = smooth_damp(0, 10, v2, 0, 0.1f);
    EXPECT_NEAR(r2, 10, 1e-3f);
    EXPECT_LE(r2, 10);
    // Moving fast enough to pass the target this step: lands on it and stops.
    float v3 = 5;
    EXPECT_FLOAT_EQ(smooth_damp(9.99f, 10, v3, 1, 0.1f), 10);
    EXPECT_FLOAT_EQ(v3, 0);
}

TEST(Smoothing, SmoothDampConvergesWithoutPassing) {
    float cur = 0, v = 0;
    for (int i = 0; i < 200; ++i) {
        cur = smooth_damp(cur, 5, v, 0.3f, 1.0f / 60);
        ASSERT_LE(cur, 5.0f);
    }
    EXPECT_NEAR(cur, 5, 1e-3f);
    Vec3 p{0, 0, 0}, vv{};
    for (int i = 0; i < 300; ++i) p = smooth_damp(p, Vec3{3, 0, 4}, vv, 0.2f, 1.0f / 60);
    EXPECT_NEAR(distance(p, Vec3{3, 0, 4}), 0, 1e-3f);
}

TEST(Smoothing, AngleDampTakesTheShortWay) {
    EXPECT_FLOAT_EQ(delta_angle(350, 10), 20);
    EXPECT_FLOAT_EQ(delta_angle(10, 350), -20);
    float v = 0;
    const float r = smooth_damp_angle(350, 10, v, 0.1f, 0.02f);
    EXPECT_GT(r, 350); // heads up through 360, not down through 180
}

TEST(Rotation, EulerConventionsAndRoundTrip) {
    // Positive yaw turns right, positive pitch looks down.
    const Vec3 f = Quat::euler(0, 90, 0).forward();
    EXPECT_NEAR(f.x, 1, 1e-5f);
    EXPECT_NEAR(f.z, 0, 1e-5f);
    EXPECT_LT(Quat::euler(30, 0, 0).forward().y, 0);
    for (const Vec3 e :
         {Vec3{10, 20, 30}, Vec3{350, 100, 0}, Vec3{45, 270, 5}, Vec3{0, 0, 0}, Vec3{80, 190, 359}}) {
        const Vec3 back = Quat::euler(e).to_euler();
        EXPECT_LT(angle_between(Quat::euler(back), Quat::euler(e)), 0.01f) << e.x << "," << e.y << "," << e.z;
        EXPECT_NEAR(back.y, e.y, 1e-2f);
    }
}

TEST(Rotation, LookRotationAndSlerp) {
    const Quat q = Quat::look_rotation(Vec3{1, 0, 1});
    EXPECT_NEAR(q.to_euler().y, 45, 1e-3f);
    const Vec3 up = q.up();
    EXPECT_NEAR(up.y, 1, 1e-5f);
    const Quat half = slerp(Quat::identity(), Quat::euler(0, 90, 0), 0.5f);
    EXPECT_NEAR(half.to_euler().y, 45, 1e-3f);
    EXPECT_EQ(Quat::look_rotation(Vec3{0, 0, 0}), Quat::identity());
}
