// The built-in level: the rig's side offset keeps the shot's line clear of the shooter's own body,
// whichever way the camera turns and pitches.
#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "player/p_cam_mng.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

// Sweeps the camera through nine combinations of yaw and pitch input and casts a line from the rig
// to the crosshair after each. Meeting the level is allowed; meeting an object whose root is the
// shooter is not.
TEST(BuiltInLevel, TheShotLineFromTheRigNeverMeetsTheShootersOwnBody) {
    plat::World w{{7, "shooter"}};
    plat::World::Scope scope{w};
    ASSERT_TRUE(fixture::load_built_in_level(w));
    auto frames = [&](int n) { fixture::frames(w, n, 1.0f / 64); };
    frames(2);
    plat::SceneObject* me = fixture::start_single_player(w, 60, 1.0f / 64);
    ASSERT_NE(me, nullptr);
    p_cam_mng* rig = p_cam_mng::ins.get();
    ASSERT_TRUE(rig && rig->crosshair);
    const auto mask = static_cast<plat::LayerMask>(me->get<p_items>()->bullet_decal);
    plat::InputDevice& touch = w.service<plat::Input>().touch();
    int tested = 0;
    for (const float yaw : {0.0f, 3.0f, -3.0f})
        for (const float pitch : {0.0f, 1.0f, -1.0f}) {
            // The rig is not reset between combinations, so each starts where the last one ended:
            // pitch input of 20 times 1 is followed by 20 times -1.
            for (int i = 0; i < 20; ++i) {
                touch.add_axis_delta("Mouse X", yaw);
                touch.add_axis_delta("Mouse Y", pitch);
                frames(1);
            }
            frames(30); // the rig settles
            const auto hit = w.service<plat::Physics>().linecast(rig->object().position(),
                                                                 rig->crosshair->position(), mask);
            if (hit) {
                EXPECT_NE(&hit->root(), me)
                    << "yaw " << yaw << " pitch " << pitch << ": " << hit->object().name;
            }
            // Counted whether or not the line met something, so the final 9 (three yaws by three
            // pitches) proves the whole sweep ran.
            ++tested;
        }
    EXPECT_EQ(tested, 9);
}
