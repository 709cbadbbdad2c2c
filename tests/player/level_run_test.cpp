// The built-in level from the game's data: a scripted stick runs the local character around it.
#include "flow/g_mang.h"
#include "flow/ui_state.h"
#include "platform/anim/animator.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/character_controller.h"
#include "platform/render/camera.h"
#include "player/crosshair_controller.h"
#include "player/p_cam_mng.h"
#include "player/p_mover.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

using plat::Vec3;

TEST(BuiltInLevel, AScriptedStickRunsTheCharacterAroundWithTheCameraBehind) {
    fixture::LevelPlayer p(2);
    plat::World& w = p.world();
    auto frames = [&](int n) { p.frames(n); };
    fixture::start_single_player(w, 30);
    g_mang* gm = g_mang::instance();
    ASSERT_TRUE(gm && gm->player);
    ASSERT_EQ(gm->ui->state, uistate::ingame);
    plat::SceneObject* hero = gm->player.get();
    p_mover* mover = hero->get<p_mover>();
    ASSERT_NE(mover, nullptr);
    ASSERT_NE(p_cam_mng::ins.get(), nullptr);
    EXPECT_EQ(plat::Camera::main(), p_cam_mng::ins->maincam.get());
    frames(30);
    EXPECT_TRUE(mover->grounded);

    plat::InputDevice& touch = w.service<plat::Input>().touch();
    struct Leg {
        float x, y, look; // stick, and the camera's turn per frame
    };
    float path = 0, lowest = 10;
    int grounded = 0, counted = 0;
    for (const Leg leg : {Leg{0, 1, 0}, Leg{1, 0, 0}, Leg{0, 1, 0.5f}, Leg{-0.7f, -0.7f, 0}}) {
        touch.set_axis("Horizontal", leg.x);
        touch.set_axis("Vertical", leg.y);
        for (int i = 0; i < 120; ++i) {
            touch.add_axis_delta("Mouse X", leg.look);
            const Vec3 before = hero->position();
            frames(1);
            path += plat::distance(before, hero->position());
            lowest = std::min(lowest, hero->position().y);
            grounded += mover->grounded;
            ++counted;
        }
        EXPECT_FALSE(mover->strafing);
    }
    EXPECT_GT(path, 0.7f * 8 * 4); // four legs of two seconds at run speed, give or take the turns
    EXPECT_GT(lowest, -0.05f);     // never through the floor
    EXPECT_GT(grounded, counted * 9 / 10);
    // The camera follows: behind the character and above it.
    const plat::SceneObject& rig = p_cam_mng::ins->object();
    EXPECT_LT(plat::distance(rig.position(), hero->position()), 8);
    EXPECT_GT(rig.position().y, hero->position().y);
    // The aim marker lies on the camera's line of sight, where shots from the rig go.
    ASSERT_NE(crosshair_controller::ins.get(), nullptr);
    const Vec3 sight = crosshair_controller::ins->object().position() - rig.position();
    EXPECT_NEAR(plat::dot(sight.normalized(), rig.forward()), 1, 1e-4f);

    // Let go: the character stops, aims, and faces where the camera looks.
    touch.set_axis("Horizontal", 0);
    touch.set_axis("Vertical", 0);
    frames(90);
    const Vec3 still = hero->position();
    frames(30);
    EXPECT_LT(plat::distance(still, hero->position()), 0.05f);
    EXPECT_TRUE(mover->strafing);
    EXPECT_NEAR(plat::delta_angle(hero->euler_angles().y, rig.euler_angles().y), 0, 1);
}

TEST(BuiltInLevel, ThePickupsBesideASpawnPointDoNotPenTheCharacterIn) {
    fixture::LevelPlayer p(2);
    plat::World& w = p.world();
    auto frames = [&](int n) { p.frames(n); };
    plat::SceneObject* hero = fixture::start_single_player(w, 30);
    ASSERT_NE(hero, nullptr);
    // Seed 7 spawns at the south-west match point, its pistol a step ahead on the way north.
    const plat::SceneObject* pistol = nullptr;
    for (const plat::SceneObject* r : w.roots())
        if (r->name == "Pistol(Clone)") pistol = r;
    ASSERT_NE(pistol, nullptr);
    ASSERT_LT(plat::distance(pistol->position(), hero->position() + Vec3{0, 0, 1}), 0.5f);
    const Vec3 from = hero->position();
    w.service<plat::Input>().touch().set_axis("Vertical", 1);
    frames(240);
    EXPECT_GT(hero->position().z - from.z, 8);
}
