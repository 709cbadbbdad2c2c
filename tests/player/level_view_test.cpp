// The view in the built-in level: auto lock turns it toward the enemy a bare-handed blow is aimed
// at, the View button and V switch to first person and back, the walls pull the camera in, a
// spawn leaves the view where it looked; and the fist that auto lock serves lands.
#include "combat/stats.h"
#include "flow/g_mang.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/net.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "player/cam_col.h"
#include "player/p_cam.h"
#include "player/p_cam_mng.h"
#include "player/p_camv2.h"
#include "tests/support/level_fixture.h"
#include "world/p_coll_interact.h"

#include <gtest/gtest.h>

#include <cmath>

using plat::SceneObject;
using plat::Vec3;

namespace {
struct LevelView : ::testing::Test {
    plat::World w{{7, "player"}};
    plat::World::Scope scope{w};
    SceneObject* hero = nullptr;
    p_camv2* rig = nullptr;
    void SetUp() override {
        ASSERT_TRUE(fixture::load_built_in_level(w));
        frames(2);
        fixture::start_single_player(w, 30);
        const g_mang* gm = g_mang::instance();
        ASSERT_TRUE(gm && gm->player && p_cam_mng::ins);
        hero = gm->player.get();
        rig = p_cam_mng::ins->get<p_camv2>();
        ASSERT_NE(rig, nullptr);
        ASSERT_NE(main_p_cam(), nullptr);
    }
    void frames(int n) { fixture::frames(w, n); }
    plat::InputDevice& touch() { return w.service<plat::Input>().touch(); }
    [[nodiscard]] Vec3 eye() const { return plat::Camera::main()->object().position(); }
};
} // namespace

TEST_F(LevelView, ABareHandedBlowTurnsTheViewAndTheCharacterToTheEnemyInRange) {
    SceneObject* zombie = nullptr;
    {
        plat::World::Building b(w);
        zombie = &w.create("zombie");
        zombie->tag = "Enemy";
        // A quarter turn to the right of where the view looks.
        const float yaw = (rig->X + 90) * 3.14159265f / 180;
        zombie->set_position(hero->position() + Vec3{5 * std::sin(yaw), 1, 5 * std::cos(yaw)});
    }
    hero->get<p_items>()->enemy_detector->enemies_inrange.emplace_back(zombie);
    frames(90); // ready for a blow
    const float before = rig->X;
    touch().press_button(0);
    frames(1);
    touch().release_button(0);
    frames(60);
    EXPECT_NEAR(plat::delta_angle(before + 90, rig->X), 0, 1);
    EXPECT_NEAR(plat::delta_angle(before + 90, hero->euler_angles().y), 0, 2);
    EXPECT_FALSE(main_p_cam()->lerpjob);
    // Done: the look input turns the view again.
    for (int i = 0; i < 10; ++i) {
        touch().add_axis_delta("Mouse X", 1);
        frames(1);
    }
    EXPECT_GT(rig->X, before + 90 + 5);
}

TEST_F(LevelView, ASpawnLeavesTheViewWhereItLookedAndTheNewCharacterTurnsToIt) {
    // The first view looks north, across the yard, not at a fence.
    EXPECT_NEAR(plat::delta_angle(rig->X, 0), 0, 1);
    frames(30);
    EXPECT_NEAR(plat::delta_angle(hero->euler_angles().y, rig->X), 0, 2);
    for (int i = 0; i < 30; ++i) {
        touch().add_axis_delta("Mouse X", 3);
        frames(1);
    }
    const float looked = rig->X;
    ASSERT_GT(std::fabs(plat::delta_angle(looked, 0)), 20);
    for (const int spawn : {1, 2}) {
        g_mang::instance()->respawn_player(); // at a match point, facing the yard's middle
        frames(1);
        hero = g_mang::instance()->player.get();
        ASSERT_NE(hero, nullptr);
        // Its turn starts with next to no smoothing: it faces the view from its first frame.
        EXPECT_NEAR(plat::delta_angle(hero->euler_angles().y, looked), 0, 2) << "first frame " << spawn;
        for (int i = 0; i < 30; ++i) {
            EXPECT_FLOAT_EQ(rig->X, looked) << "frame " << i << " after spawn " << spawn;
            frames(1);
        }
        EXPECT_NEAR(plat::delta_angle(hero->euler_angles().y, looked), 0, 2) << spawn;
    }
}

TEST_F(LevelView, TheViewButtonAndVSwitchToFirstPersonAndBack) {
    EXPECT_GT(plat::distance(eye(), hero->position()), 2.5f);
    ASSERT_EQ(fixture::press(w, "screens/ingame/view"), 1);
    frames(90);
    EXPECT_TRUE(main_p_cam()->isfps);
    const SceneObject* eyes = hero->find_child("CamTarget");
    ASSERT_NE(eyes, nullptr);
    EXPECT_NEAR(plat::distance(eye(), eyes->position()), 0.4f, 0.05f);
    // Looking down or up turns the view about the eyes, and the shot's line leaves the body.
    for (const float look : {-1.0f, 1.0f}) {
        for (int i = 0; i < 15; ++i) {
            touch().add_axis_delta("Mouse Y", look);
            frames(1);
        }
        frames(30);
        EXPECT_NEAR(plat::distance(eye(), eyes->position()), 0.4f, 0.05f) << "look " << look;
        const p_cam_mng& mng = *p_cam_mng::ins;
        const auto hit = w.service<plat::Physics>().linecast(
            mng.object().position(), mng.crosshair->position(),
            static_cast<plat::LayerMask>(hero->get<p_items>()->bullet_decal));
        if (hit) {
            EXPECT_NE(&hit->root(), hero) << "look " << look << ": " << hit->object().name;
        }
    }

    touch().tap_key(plat::key::v);
    frames(90);
    EXPECT_FALSE(main_p_cam()->isfps);
    EXPECT_GT(plat::distance(eye(), hero->position()), 2.5f);
}

TEST_F(LevelView, AWallBehindTheCharacterPullsTheCameraInButTheFloorDoesNot) {
    frames(30);
    EXPECT_EQ(cam_col::ins->offset_from_collision.z, 0); // in the open, over the floor
    // Backed against the south fence (z = -40, one thick), looking north.
    hero->set_position({0, 0, -38.8f});
    rig->X = 0;
    frames(30);
    EXPECT_GT(cam_col::ins->offset_from_collision.z, 0);
    EXPECT_GT(eye().z, -39.5f); // in front of the fence's inner face
}

TEST_F(LevelView, ABareHandedBlowHurtsTheZombieInFrontAlsoAfterAWeaponWasHeld) {
    p_items& inv = *hero->get<p_items>();
    p_equipment& eq = *hero->get<p_equipment>();
    inv.addthisitem("Pistol");
    eq.equip_this(inv.inven_weapon.front());
    frames(60);
    eq.unequip(itemtype::weapon);
    frames(90); // bare hands again, and ready for a blow
    ASSERT_TRUE(eq.is_unarmed());
    // Facing the way the view looks, a zombie an arm's length ahead.
    const float yaw = rig->X * 3.14159265f / 180;
    const Vec3 ahead{std::sin(yaw), 0, std::cos(yaw)};
    SceneObject* zombie = w.service<plat::Net>().instantiate("ai/Zombie1", hero->position() + ahead * 0.9f,
                                                             plat::Quat::euler(0, rig->X + 180, 0));
    ASSERT_NE(zombie, nullptr);
    const stats* health = zombie->get<stats>();
    ASSERT_NE(health, nullptr);
    const float before = health->health;
    touch().press_button(0);
    frames(1);
    touch().release_button(0);
    frames(60);
    EXPECT_LT(health->health, before);
}
