// Figures in the read-back image of the built-in level: a character's limbs stand apart from its
// body, its clips pose it (idle and run differ), the weapon it holds shows beside its hand, and a
// wave zombie that died lies on the ground instead of vanishing. Skipped only where no OpenGL
// context can be made.
#include "combat/stats.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/anim/animator.h"
#include "platform/core/world.h"
#include "platform/net/net.h"
#include "platform/render/camera.h"
#include "platform/render/screen.h"
#include "platform/render/window.h"
#include "player/p_mover.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

using namespace plat;

namespace {
using Pixel = std::array<uint8_t, 4>;

bool bluish(Pixel p) {
    return p[2] > p[0] + 40 && p[2] > p[1] + 20;
}
bool reddish(Pixel p) {
    return p[0] > p[1] + 50 && p[0] > p[2] + 40;
}
// The rifle's wood and steel, lit or in shade: red over green over blue, unlike the olive ground.
bool rifle_brown(Pixel p) {
    return p[0] > p[1] + 18 && p[1] > p[2] + 8 && p[0] > 45 && p[0] < 200;
}

struct Figures : ::testing::Test {
    World w{{7, "player"}};
    World::Scope scope{w};
    std::unique_ptr<Window> window;
    SceneObject* hero = nullptr;
    Camera* cam = nullptr;

    void SetUp() override {
        WindowOptions o;
        o.offscreen = true;
        o.width = 640, o.height = 360;
        window = Window::open(w.log(), o);
        if (!window) GTEST_SKIP() << "no OpenGL 3.3 context can be made here";
        fixture::LevelOptions level;
        level.waves = false;
        ASSERT_TRUE(fixture::load_built_in_level(w, level));
        fixture::frames(w, 2);
        hero = fixture::start_single_player(w, 90);
        ASSERT_NE(hero, nullptr);
        // Nothing but the test moves the figure: no input reaches its animator.
        hero->get<p_mover>()->set_enabled(false);
        SceneObject& eye = w.create("test eye");
        cam = &eye.add<Camera>();
        w.service<Screen>().set_main_camera(cam);
    }
    void look_from(Vec3 offset, Vec3 at) {
        SceneObject& eye = cam->object();
        eye.set_position(hero->transform_point(offset));
        eye.look_at(hero->transform_point(at));
    }
    const Pixels& frames(int n) {
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(window->poll(w, fixture::frame));
            w.step(fixture::frame);
        }
        window->draw(w, true);
        return window->pixels();
    }
    // The UI pixel (y up) where a world point is drawn.
    Vec2 seen_at(Vec3 p) const {
        const Vec3 s = cam->world_to_screen(p);
        return {s.x, s.y};
    }
    int count_near(const Pixels& px, Vec2 at, int radius, const std::function<bool(Pixel)>& is) const {
        int n = 0;
        for (int y = static_cast<int>(at.y) - radius; y <= static_cast<int>(at.y) + radius; ++y)
            for (int x = static_cast<int>(at.x) - radius; x <= static_cast<int>(at.x) + radius; ++x)
                if (is(px.at_ui(x, y))) ++n;
        return n;
    }
    SceneObject& bone(const char* path) const {
        SceneObject* b = hero->find_child(path);
        EXPECT_NE(b, nullptr) << path;
        return b ? *b : *hero;
    }
};
} // namespace

TEST_F(Figures, ACharactersLimbsStandApartFromItsBody) {
    look_from({0, 1.0f, 2.6f}, {0, 0.9f, 0}); // in front, facing it
    const Pixels& px = frames(30);
    SceneObject& l_shin = bone("Skeleton/hips/l_thigh/l_shin");
    SceneObject& r_shin = bone("Skeleton/hips/r_thigh/r_shin");
    const Vec3 l = l_shin.transform_point({0, -0.2f, 0}), r = r_shin.transform_point({0, -0.2f, 0});
    EXPECT_GT(count_near(px, seen_at(l), 2, bluish), 10) << "the left shin";
    EXPECT_GT(count_near(px, seen_at(r), 2, bluish), 10) << "the right shin";
    EXPECT_EQ(count_near(px, seen_at((l + r) * 0.5f), 1, bluish), 0) << "nothing between the legs";
    // An arm hangs beside the body with room between them.
    SceneObject& r_arm = bone("Skeleton/hips/spine/chest/r_arm");
    const Vec3 elbow = r_arm.transform_point({0.3f, 0, 0});
    const Vec3 side = bone("Skeleton/hips/spine").transform_point({0.19f, 0.05f, 0});
    EXPECT_GT(count_near(px, seen_at(elbow), 1, bluish), 4) << "the arm";
    EXPECT_EQ(count_near(px, seen_at((elbow * 0.6f + side * 0.4f)), 0, bluish), 0) << "between arm and body";
}

TEST_F(Figures, TheIdleAndRunClipsPoseTheFigureDifferently) {
    Animator& anim = *hero->find_child("Model")->get<Animator>();
    look_from({2.6f, 1.0f, 0}, {0, 0.9f, 0}); // from its right side, where the legs swing
    auto pose = [&](const char* state, float forward) {
        anim.set_float("InputVertical", forward);
        anim.play(state, 0, 0.25f);
        const Pixels& px = frames(1);
        std::vector<bool> figure;
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < px.width; ++x) figure.push_back(bluish(px.at_ui(x, y)));
        return figure;
    };
    const std::vector<bool> idle = pose("Strafe", 0), idle_again = pose("Strafe", 0), run = pose("Run", 1);
    int moved = 0, still = 0;
    for (size_t i = 0; i < idle.size(); ++i) {
        moved += idle[i] != run[i];
        still += idle[i] != idle_again[i];
    }
    EXPECT_LT(still, 40) << "the same clip poses the same";
    EXPECT_GT(moved, 250) << "running swings the legs and leans the body";
    SceneObject& thigh = bone("Skeleton/hips/l_thigh");
    EXPECT_GT(std::fabs(thigh.local_rotation.to_euler().x), 10) << "a running thigh swings";
}

TEST_F(Figures, TheHeldRiflesColourShowsBesideTheHand) {
    look_from({1.8f, 1.3f, 1.6f}, {0.2f, 1.2f, 0.3f}); // ahead and to the right of it
    const Vec2 before = seen_at(hero->find_child("Model/hand")->position());
    const Pixels& empty = frames(1);
    EXPECT_LT(count_near(empty, before, 14, rifle_brown), 5) << "nothing brown in an empty hand";
    p_items& inv = *hero->get<p_items>();
    inv.addthisitem("AK");
    ASSERT_FALSE(inv.inven_weapon.empty());
    hero->get<p_equipment>()->equip_this(inv.inven_weapon.back());
    const Pixels& held = frames(90);
    SceneObject& hand = *hero->find_child("Model/hand");
    ASSERT_TRUE(hand.find_child("AK")->active_in_hierarchy());
    // The hand is on the arm's end, where the blow and the shot have always started from.
    const Vec3 arm_end = bone("Skeleton/hips/spine/chest/r_arm").transform_point({0.46f, 0, 0});
    EXPECT_LT((hand.position() - arm_end).length(), 0.03f);
    EXPECT_LT((hand.position() - hero->transform_point({0.25f, 1.2f, 0.3f})).length(), 0.12f);
    EXPECT_GT(count_near(held, seen_at(hand.transform_point({0, 0.03f, 0.2f})), 14, rifle_brown), 25)
        << "the rifle beside the hand";
}

TEST_F(Figures, ADeadWaveZombieLiesOnTheGroundUntilItIsRemoved) {
    const Vec3 at = hero->transform_point({0, 0, 4});
    // Facing the way the character does, so it falls across the view.
    SceneObject* zombie = w.service<Net>().instantiate("ai/Zombie1", at, hero->rotation());
    ASSERT_NE(zombie, nullptr);
    look_from({3.5f, 1.2f, 4}, {0, 0.6f, 4}); // beside the zombie
    const Pixels& alive = frames(20);
    const Vec3 chest = zombie->transform_point({0, 1.4f, 0}), floor = zombie->transform_point({0, 0.15f, 0});
    EXPECT_GT(count_near(alive, seen_at(chest), 6, reddish), 20) << "it stands";
    zombie->get<stats>()->getdmg(1000);
    const Pixels& dead = frames(150);
    ASSERT_FALSE(zombie->is_destroyed());
    EXPECT_LT(count_near(dead, seen_at(chest), 6, reddish), 3) << "nothing stands where its chest was";
    int lying = 0;
    for (const float along : {-0.6f, -0.3f, 0.0f, 0.3f, 0.6f}) // along the ground, either way it fell
        lying += count_near(dead, seen_at(zombie->transform_point({0, 0.15f, along})), 4, reddish);
    EXPECT_GT(lying, 40) << "it lies on the ground";
    EXPECT_GT(count_near(dead, seen_at(floor), 12, reddish), 15);
}
