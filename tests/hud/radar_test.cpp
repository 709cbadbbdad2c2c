// The radar as the player sees it: the background, and blips placed by distance and by bearing
// from the centre object's facing.
#include "hud/buit_in_radar.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/ui/overlay.h"

#include <gtest/gtest.h>

#include <cmath>

using plat::OverlayDraw;
using plat::SceneObject;
using plat::Vec3;
using plat::World;

namespace {
// A 1280 x 720 screen; the radar's centre at (720 / 4, 1280 / 8) = (180, 160), its background
// 180 x 160 with its top-left corner at (90, 80).
struct Radar {
    World w;
    World::Scope scope{w};
    buit_in_radar* radar = nullptr;
    SceneObject* centre = nullptr;

    Radar() {
        World::Building b(w);
        radar = &w.create("radar").add<buit_in_radar>();
        radar->blip = {"blip"};
        radar->radarBG = {"radar_bg"};
        radar->posx = 4;
        radar->posy = 8;
        radar->scalex = 4;
        radar->scaley = 8;
        radar->img_h = 90;
        radar->img_w = 80;
        centre = &w.create("centre");
        radar->centerObject = centre;
    }
    SceneObject& enemy(Vec3 at, const char* tag = "enemy") {
        SceneObject& o = w.create("zombie");
        o.tag = tag;
        o.set_position(at);
        return o;
    }
    std::vector<OverlayDraw> draws() {
        w.step(1.0f / 60);
        return w.service<plat::Overlay>().draws();
    }
};

constexpr float cx = 180, cy = 160;
} // namespace

TEST(Radar, TheBackgroundSitsWhereTheDivisorsPutIt) {
    Radar r;
    r.enemy({0, 0, 10}, "Enemy"); // the hit volumes' tag is not the radar's
    const auto d = r.draws();
    ASSERT_EQ(d.size(), 1u) << "only the background without tagged objects";
    EXPECT_EQ(d[0].picture.name, "radar_bg");
    EXPECT_EQ(d[0].rect, (plat::OverlayRect{90, 80, 180, 160}));
}

TEST(Radar, BlipsLieByDistanceAndBearingFromTheCentresFacing) {
    const struct {
        Vec3 centre;
        float yaw;
        Vec3 enemy;
        float x, y; // expected top-left corner of the blip
    } cases[] = {
        {{0, 0, 0}, 0, {0, 0, 0}, cx, cy},        // at the centre
        {{0, 0, 0}, 0, {0, 0, 10}, cx, cy - 3},   // ahead: up the screen
        {{0, 0, 0}, 0, {0, 0, -10}, cx, cy + 3},  // behind
        {{0, 0, 0}, 0, {10, 0, 0}, cx + 3, cy},   // to the right
        {{0, 0, 0}, 90, {10, 0, 0}, cx, cy - 3},  // turned to face it: ahead
        {{0, 0, 0}, 180, {0, 0, 10}, cx, cy + 3}, // turned away: behind
        {{5, 0, 5}, 0, {5, 0, 15}, cx, cy - 3},   // moving the centre shifts everything
        {{0, 0, 0},
         0,
         {0, 10, 0},
         cx,
         cy + 3}, // straight above: the 3D distance, at the bearing of no offset
    };
    for (const auto& c : cases) {
        Radar r;
        r.centre->set_position(c.centre);
        r.centre->set_euler_angles({0, c.yaw, 0});
        r.enemy(c.enemy);
        const auto d = r.draws();
        ASSERT_EQ(d.size(), 2u);
        EXPECT_EQ(d[1].picture.name, "blip");
        EXPECT_NEAR(d[1].rect.x, c.x, 1e-3f) << c.yaw << " " << c.enemy.x << "," << c.enemy.z;
        EXPECT_NEAR(d[1].rect.y, c.y, 1e-3f) << c.yaw << " " << c.enemy.x << "," << c.enemy.z;
        EXPECT_EQ(d[1].rect.width, 24);
        EXPECT_EQ(d[1].rect.height, 24);
    }
}

TEST(Radar, AnObjectAtTheMaximumDistanceIsDrawnOneBeyondIsNot) {
    Radar r;
    r.radar->maxDist = 50;
    r.enemy({0, 0, 50});
    r.enemy({0, 0, -50.01f});
    r.enemy({30, 0, 40});
    const auto d = r.draws();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_NEAR(d[1].rect.y, cy - 15, 1e-3f);
    EXPECT_NEAR(d[2].rect.x, cx + 9, 1e-3f);
    EXPECT_NEAR(d[2].rect.y, cy - 12, 1e-3f);
}

TEST(Radar, WithoutItsCentreTheRadarFollowsTheMainCamera) {
    Radar r;
    SceneObject& cam = r.w.create("Main Camera");
    cam.tag = "MainCamera";
    cam.add<plat::Camera>();
    cam.set_position({0, 0, 20});
    r.enemy({0, 0, 30});
    r.w.destroy(r.centre);
    r.draws(); // the centre is removed at the end of this frame
    const auto d = r.draws();
    EXPECT_EQ(r.radar->centerObject.get(), &cam);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_NEAR(d[1].rect.y, cy - 3, 1e-3f);
}
