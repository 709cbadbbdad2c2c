// A body that no physics moves falls at its own speed until ground is near below it.
#include "hud/fake_gravity.h"
#include "tests/enemies/yard.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(FakeGravity, FallsAtItsSpeedAndStopsOnceGroundIsWithinReach) {
    Yard y;
    World::Scope s(y.w);
    SceneObject& o = y.w.create("crate");
    o.set_position({0, 3, 0});
    o.add<fake_gravity>().mass = 2;
    y.frames(30);
    EXPECT_NEAR(o.position().y, 2, 0.05f);
    y.frames(120);
    EXPECT_GT(o.position().y, 0);
    EXPECT_LE(o.position().y, fake_gravity::ground_reach + 2.0f / 60 * 2);
    const float rest = o.position().y;
    y.frames(30);
    EXPECT_EQ(o.position().y, rest);
}
