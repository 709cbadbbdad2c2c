// A camera on a 1280 x 720 screen: where world points land, rays back out, and which camera is main.
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/data/data.h"
#include "platform/render/camera.h"
#include "platform/render/screen.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace plat;

namespace {
// Sets up one world with a single camera tagged as main, left at its default field of view and
// screen size. The projection tests pose the rig, send points from world to viewport or pixels and
// back, and compare them with hand-worked geometry. The others cover the choice of main camera,
// the limits on screen settings and a camera built from level data. The member order matters:
// world comes first because the references after it are initialised from it.
struct Cameras : ::testing::Test {
    World world;
    Screen& screen = world.service<Screen>();
    SceneObject& rig = world.create("rig");
    Camera& cam = rig.add<Camera>();
    void SetUp() override { rig.tag = "MainCamera"; }
};

void expect_near(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
} // namespace

TEST_F(Cameras, WorldPointsInFrontBesideAndBehind) {
    // 60 degrees vertical over 16:9: at depth 10 the view spans y in +-tan(30)*10, x 16/9 times that.
    const float half_h = std::tan(30 * deg2rad) * 10, half_w = half_h * 1280 / 720;
    rig.set_position({1, 2, 3});
    rig.set_euler_angles({0, 90, 0}); // looking along +x: the camera's right is -z
    const struct {
        const char* what;
        Vec3 local; // x right, y up, z ahead of the camera
        Vec3 viewport;
    } cases[] = {
        {"straight ahead", {0, 0, 10}, {0.5f, 0.5f, 10}},
        {"right edge", {half_w, 0, 10}, {1, 0.5f, 10}},
        {"bottom-left corner", {-half_w, -half_h, 10}, {0, 0, 10}},
        {"beside, far out", {3 * half_w, 0, 10}, {2, 0.5f, 10}},
        {"behind, mirrored", {half_w, 0, -10}, {0, 0.5f, -10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is written in the camera's own axes and turned into a world point here, so the
        // expected values do not depend on the rig's pose.
        const Vec3 world_point = rig.position() + rig.rotation().rotate(c.local);
        // The sideways distance is divided by the depth and nothing is clamped: three half-widths
        // give 0.5 + 3 * 0.5 = 2. Behind the camera the depth is negative, so the right edge lands
        // at 0 instead of 1; the sign of z is what tells the two apart.
        expect_near(cam.world_to_viewport(world_point), c.viewport);
        // Pixels have their origin at the bottom left, like the viewport. The tolerance is looser
        // because errors grow with the factor of 1280.
        expect_near(cam.world_to_screen(world_point), {c.viewport.x * 1280, c.viewport.y * 720, c.viewport.z},
                    1e-2f);
    }
    // A point in the camera's own plane stays finite.
    const Vec3 side = cam.world_to_viewport(rig.position() + rig.right());
    EXPECT_TRUE(std::isfinite(side.x) && std::isfinite(side.y));
    EXPECT_EQ(side.z, 0);
}

TEST_F(Cameras, RaysGoOutThroughViewportPoints) {
    rig.set_position({0, 5, 0});
    rig.set_euler_angles({30, 45, 0}); // looking down and to the right
    CameraRay centre = cam.viewport_ray({0.5f, 0.5f, 0});
    expect_near(centre.origin, rig.position());
    expect_near(centre.direction, rig.forward());
    for (Vec3 vp : {Vec3{0.25f, 0.75f, 0}, Vec3{0, 0, 0}, Vec3{1, 0.3f, 0}}) {
        const CameraRay r = cam.viewport_ray(vp);
        // Any point along a ray must project back to the viewport point it was sent through; 7 is
        // just a sample.
        const Vec3 back = cam.world_to_viewport(r.at(7));
        EXPECT_NEAR(back.x, vp.x, 1e-4f);
        EXPECT_NEAR(back.y, vp.y, 1e-4f);
        // viewport_to_world takes the depth along the view direction. Off centre that is less than
        // the distance along the ray, so back.z is passed, not 7.
        expect_near(cam.viewport_to_world({vp.x, vp.y, back.z}), r.at(7));
    }
    // 640 of 1280 and 360 of 720 are both 0.5, the same point as the centre ray.
    const CameraRay px = cam.screen_ray({640, 360, 0});
    expect_near(px.direction, centre.direction);
}

TEST_F(Cameras, MainCameraIsTheFirstEnabledTaggedOneOrTheChosenOne) {
    SceneObject& other = world.create("spectator");
    Camera& second = other.add<Camera>();
    other.tag = "MainCamera";
    EXPECT_EQ(screen.main_camera(), &cam);
    cam.set_enabled(false);
    EXPECT_EQ(screen.main_camera(), &second);
    cam.set_enabled(true);
    // An explicit choice wins even though the first tagged camera is enabled again.
    screen.set_main_camera(&second);
    EXPECT_EQ(screen.main_camera(), &second);
    world.destroy(&other);
    // The step lets the destruction take full effect before the fallback is checked.
    world.step(0.1f);
    EXPECT_EQ(screen.main_camera(), &cam) << "a destroyed choice falls back to the tagged camera";
    rig.tag = "Untagged";
    // The camera is still enabled, but with no tag and no choice left nothing qualifies.
    EXPECT_EQ(screen.main_camera(), nullptr);
}

TEST_F(Cameras, AScreenWithoutAMainCameraFindsOneThatComesOnOrIsTaggedLater) {
    rig.tag = "Untagged";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(screen.main_camera(), nullptr);
    SceneObject& late = world.create("late");
    late.tag = "MainCamera";
    Camera& second = late.add<Camera>();
    EXPECT_EQ(screen.main_camera(), &second) << "a camera that came on is found in the same frame";
    second.set_enabled(false);
    EXPECT_EQ(screen.main_camera(), nullptr);
    second.set_enabled(true);
    EXPECT_EQ(screen.main_camera(), &second);
    world.destroy(&late);
    world.step(0.1f);
    EXPECT_EQ(screen.main_camera(), nullptr);
    rig.tag = "MainCamera"; // on all along: counted from the next frame at the latest
    world.step(0.1f);
    EXPECT_EQ(screen.main_camera(), &cam);
}

TEST_F(Cameras, ScreenSizeCursorAndQuality) {
    EXPECT_EQ(screen.width(), 1280);
    EXPECT_EQ(screen.height(), 720);
    screen.set_size(0, 100);
    // A zero width is refused and the previous size stays.
    EXPECT_EQ(screen.width(), 1280);
    EXPECT_TRUE(world.log().contains("screen size 0x100 ignored"));
    screen.set_size(800, 800);
    // The aspect follows the screen: 800 / 800 = 1.
    EXPECT_EQ(cam.aspect(), 1);

    screen.set_cursor_lock(CursorLock::Locked);
    screen.set_cursor_visible(false);
    EXPECT_TRUE(screen.cursor_locked());
    EXPECT_FALSE(screen.cursor_visible());

    const int top = static_cast<int>(screen.quality_names().size()) - 1;
    // The cases below ask for levels 3 and 5 and expect them unchanged, so at least six levels
    // must exist.
    ASSERT_GE(top, 5);
    // Levels outside the range go to the nearest end: four past the top gives the top, and -1
    // gives 0.
    const struct { int asked, got; } cases[] = {{0, 0}, {3, 3}, {5, 5}, {top + 4, top}, {-1, 0}};
    for (const auto& c : cases) {
        screen.set_quality_level(c.asked);
        EXPECT_EQ(screen.quality_level(), c.got) << c.asked;
    }
    EXPECT_TRUE(world.log().contains("quality level -1 is outside"));
}

TEST(CameraData, CameraAndSourceConfiguredFromLevelData) {
    World world;
    const char* level = R"({"objects": [{"name": "rig", "tag": "MainCamera", "components": [
        {"type": "Camera", "fields": {"field_of_view": 45, "near_clip": 0.1, "far_clip": 500}},
        {"type": "AudioSource", "fields": {"clip": "hit", "volume": 0.25, "loop": false}},
        {"type": "Renderer", "fields": {"color": [0, 1, 0]}}]}]})";
    std::string error;
    ASSERT_TRUE(data::load_scene_text(world, level, "level", ".", &error)) << error;
    // Camera::main() takes no world argument, so the scope has to make this world the current one
    // first.
    World::Scope in(world);
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->field_of_view, 45);
    EXPECT_EQ(cam->far_clip, 500);
    EXPECT_EQ(cam->object().get<AudioSource>()->clip.name, "hit");
    // 0.25 has an exact binary form, so plain equality holds.
    EXPECT_EQ(cam->object().get<AudioSource>()->volume, 0.25f);
    EXPECT_EQ(cam->object().get<Renderer>()->color, Color::green());
}
