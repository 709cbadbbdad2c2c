// The alternative cameras: the orbit camera with its first-person mode, running framing and lock
// request, and the test scenes' mouse orbit camera.
#include "yard.h"

#include "items/p_items.h"
#include "platform/audio/audio.h"
#include "player/new_testcam.h"
#include "player/p_cam.h"
#include "player/p_cam_mng.h"
#include "player/p_camv2.h"
#include "player/p_pointer.h"
#include "tests/support/level_fixture.h"
#include "world/p_coll_interact.h"

#include <gtest/gtest.h>

#include <cmath>

using plat::SceneObject;
using plat::Vec3;

namespace {

// Each axis is compared on its own, so a vector may be off by the full tolerance on all three at
// once. The text in what goes into each failure message, which tells the cases of a loop apart.
void expect_near(Vec3 a, Vec3 b, float tol, const std::string& what = {}) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// The yard with a second camera that follows the hero: a lens under a shaking holder, and the
// hero's eye (first person) and shoulder (third person) anchors.
struct AltCam {
    // The camera starts with no player, and a test that wants it to follow calls follow() first.
    // The yard is the first member because the constructor builds everything else inside its
    // world, and it is destroyed last.
    Yard y;
    SceneObject* view = nullptr;
    p_cam* pc = nullptr;
    cam_col* col = nullptr;
    plat::Camera* lens = nullptr;
    plat::Animator* anim = nullptr;
    SceneObject* eye = nullptr;
    SceneObject* shoulder = nullptr;
    SceneObject* aim = nullptr;

    AltCam() {
        // The guard lives until the constructor returns, so the whole rig is built and wired
        // inside one building scope.
        plat::World::Building b(y.w);
        view = &y.w.create("alt");
        pc = &view->add<p_cam>();
        aim = &y.w.create("alt_aim", view);
        // The marker is a child of the view, so it stays 20 ahead along the view's forward axis
        // however the view turns.
        aim->local_position = {0, 0, 20};
        auto& holder = y.w.create("alt_shake", view);
        col = &holder.add<cam_col>();
        // The shake acts on the holder between view and lens. Moving the holder carries the lens
        // along while the view keeps its own pose, so position checks on the view are not
        // disturbed by it.
        col->camTransform = &holder;
        col->shakeDuration = 0.2f;
        auto& l = y.w.create("alt_lens", &holder);
        lens = &l.add<plat::Camera>();
        lens->field_of_view = 60;
        anim = &l.add<plat::Animator>();
        // The tests read this parameter back to see whether the camera reports running, so the
        // animator has to own it.
        anim->add_parameter("running", plat::AnimParamType::Bool);

        eye = &y.w.create("eye", y.hero);
        eye->local_position = {0, 1.6f, 0.2f};
        shoulder = &y.w.create("shoulder", y.hero);
        shoulder->local_position = {0.4f, 1.5f, 0};
        // The mode switch takes its aim point from these two anchors: the eye for first person,
        // the shoulder for third.
        auto& anchors = y.hero->add<p_pointer>();
        anchors.fps_target = eye;
        anchors.tps_target = shoulder;

        pc->crosshair = aim;
        pc->sec_cam = lens;
        pc->Cam_anim = anim;
        pc->aimpoint = shoulder;
        // Look input is doubled: a mouse delta of 5 becomes 10 degrees.
        pc->sensitivity = 2;
        // The default framing starts equal to the third-person one, since change_mode overwrites
        // def_distance and def_height with the values of the mode it enters.
        pc->tps_distance = pc->def_distance = 4;
        pc->tps_height = pc->def_height = 1;
        pc->fps_distance = 0.5f;
        pc->fps_height = 0.2f;
        pc->run_distance = 6;
        pc->collide_distance = 0.5f;
        // Scales the first-person pitch into a pull-back: a pitch of 10 gives a factor of 1, hence
        // the whole fps_distance.
        pc->fps_cameraY_factor = 0.1f;
        pc->FOV = 50;
        pc->running_FOV = 75;
        pc->smooth_transition = 5;
        pc->extracam = {0, 0.1f, 0};
        pc->force_rot_offset = {0, 1, 0};
    }
    void follow() { pc->player = y.hero; }
    // Where the third-person camera settles for its current rotation and framing.
    [[nodiscard]] Vec3 behind() const {
        // Uses the current distance and height, not the defaults, so it also holds for running.
        // With the values above, once settled, that is 4 - 0.5 = 3.5 behind the shoulder and 1 up,
        // both along the view's own axes.
        return shoulder->position() - view->forward() * (pc->distance - pc->collide_distance) +
               view->up() * pc->height;
    }
};

} // namespace

TEST(AltCam, WithoutAPlayerItNeitherMovesNorReadsInputYetKeepsItsCrosshair) {
    AltCam a;
    a.view->set_position({1, 2, 3});
    a.view->set_euler_angles({10, 20, 0});
    // Running is set so that a camera that did its work would show it: the lens would head for 75
    // and the animator flag would turn true.
    a.pc->running = true;
    a.y.playing();
    a.y.touch().add_axis_delta("Mouse X", 5);
    a.y.touch().add_axis_delta("Mouse Y", 5);
    a.y.native().press_key('e');
    a.y.frames(30);
    expect_near(a.view->position(), {1, 2, 3}, 1e-5f);
    expect_near(a.view->euler_angles(), {10, 20, 0}, 1e-3f);
    EXPECT_EQ(a.pc->yaw, 0);
    EXPECT_EQ(a.pc->pitch, 0);
    // Still the lens's own 60, neither the walking 50 nor the running 75.
    EXPECT_EQ(a.lens->field_of_view, 60);
    EXPECT_FALSE(a.anim->get_bool("running"));
    EXPECT_EQ(p_cam::ins.get(), a.pc);
    expect_near(a.pc->crosshair->position(), a.view->position() + a.view->forward() * 20, 1e-4f);

    // Asked to turn, it measures from the local player's eye: the rig does the turning.
    a.pc->force_rotation(a.y.hero);
    EXPECT_TRUE(a.pc->lerpjob);
}

TEST(AltCam, ThirdPersonOrbitsBehindTheAimPointWithASmoothedLook) {
    AltCam a;
    a.follow();
    a.y.playing();
    a.y.touch().add_axis_delta("Mouse X", 5);
    a.y.touch().add_axis_delta("Mouse Y", -3);
    a.y.frames(1);
    // With sensitivity 2, 5 across gives yaw 10. The vertical axis is inverted, so -3 gives pitch
    // +6, and the first-person pitch y takes the same value.
    EXPECT_EQ(a.pc->yaw, 10);
    EXPECT_EQ(a.pc->pitch, 6);
    EXPECT_EQ(a.pc->y, 6);
    // The view eases toward the look rather than jumping to it.
    EXPECT_GT(a.pc->currentRotation.y, 0);
    EXPECT_LT(a.pc->currentRotation.y, 10);
    EXPECT_EQ(a.pc->currentRotation.z, 0);

    // Long enough for look, framing and field of view to settle, so the checks below compare end
    // values rather than points on the way.
    a.y.frames(180);
    expect_near(a.pc->currentRotation, {6, 10, 0}, 1e-3f);
    expect_near(a.view->euler_angles(), {6, 10, 0}, 1e-3f);
    EXPECT_NEAR(a.pc->distance, 4, 1e-3f);
    EXPECT_NEAR(a.pc->height, 1, 1e-3f);
    EXPECT_NEAR(a.lens->field_of_view, 50, 1e-3f);
    EXPECT_FALSE(a.anim->get_bool("running"));
    expect_near(a.view->position(), a.behind(), 1e-4f);
    // In third person positiona equals the view's position; in first person the two differ by
    // extracam.
    expect_near(a.pc->positiona, a.behind(), 1e-4f);
}

TEST(AltCam, PitchStaysWithinItsLimitsAndTheFirstPersonPitchWithin45) {
    // The two pitches are clamped separately. A look of -60 asks for 120 degrees, cut to 85 for
    // pitch and 45 for y; a look of 30 asks for -60, cut to -40 and -45; a look of -10 gives 20,
    // inside both ranges. The last two cases swap the limits and expect the same results, so their
    // order must not matter.
    struct Case {
        plat::Vec2 limits;
        float look_y, pitch, y;
    };
    for (const Case c :
         {Case{{-40, 85}, -60, 85, 45}, Case{{-40, 85}, 30, -40, -45}, Case{{-40, 85}, -10, 20, 20},
          Case{{85, -40}, -60, 85, 45}, Case{{85, -40}, 30, -40, -45}}) {
        AltCam a;
        a.follow();
        a.pc->pitchMinMax = c.limits;
        a.y.playing();
        a.y.touch().add_axis_delta("Mouse Y", c.look_y);
        a.y.frames(2);
        const std::string what = "limits " + std::to_string(c.limits.x) + " look " + std::to_string(c.look_y);
        EXPECT_EQ(a.pc->pitch, c.pitch) << what;
        EXPECT_EQ(a.pc->y, c.y) << what;
        // A NaN from the clamped angles would spread into the view's pose without failing the
        // pitch checks.
        for (const float v : {a.view->position().x, a.view->position().y, a.view->forward().z})
            EXPECT_TRUE(std::isfinite(v)) << what;
    }
}

TEST(AltCam, FirstPersonAndBackRestoresTheThirdPersonFramingAndEasesTheHeight) {
    AltCam a;
    a.follow();
    // Set directly because no look input follows: a zero here would make the first-person
    // pull-back vanish and leave that term untested.
    a.pc->y = 10;
    a.y.playing();
    a.y.frames(120);
    // The height must have settled in third person first, so that the later checks see a real
    // change from 1 to 0.2.
    ASSERT_NEAR(a.pc->height, 1, 1e-3f);

    a.pc->change_mode(true);
    EXPECT_TRUE(a.pc->isfps);
    EXPECT_EQ(a.pc->aimpoint.get(), a.eye);
    // The defaults switch at once, while the actual height and distance ease toward them over the
    // following frames.
    EXPECT_EQ(a.pc->def_height, 0.2f);
    EXPECT_EQ(a.pc->def_distance, 0.5f);
    a.y.frames(240);
    EXPECT_NEAR(a.pc->height, 0.2f, 1e-3f);
    EXPECT_NEAR(a.pc->distance, 0.5f, 1e-3f);
    // At the eye, pulled back along the world's forward axis by the first-person pitch.
    const Vec3 fps = a.eye->position() - (Vec3::forward() * 0.5f * (10 * 0.1f) + Vec3::up() * 0.2f);
    // The pull-back is 0.5 * (10 * 0.1) = 0.5 and the drop is 0.2, both along world axes, unlike
    // the third-person offset. extracam is not part of positiona and is added only to the view.
    expect_near(a.pc->positiona, fps, 1e-3f);
    expect_near(a.view->position(), fps + a.pc->extracam, 1e-3f);

    a.pc->change_mode(false);
    EXPECT_FALSE(a.pc->isfps);
    EXPECT_EQ(a.pc->aimpoint.get(), a.shoulder);
    EXPECT_EQ(a.pc->def_height, 1);
    EXPECT_EQ(a.pc->def_distance, 4);
    // Taken before the step, since the expected value is relative to it. The height closes 4 * dt
    // of the gap per frame: from 0.2 the gap is 0.8, so the first frame adds 3.2 * dt.
    const float before = a.pc->height;
    a.y.frames(1);
    EXPECT_NEAR(a.pc->height, before + (1 - before) * 4 * Yard::dt, 1e-5f);
    a.y.frames(240);
    EXPECT_NEAR(a.pc->height, 1, 1e-3f);
    EXPECT_NEAR(a.pc->distance, 4, 1e-3f);
    expect_near(a.view->position(), a.behind(), 1e-4f);
}

TEST(AltCam, RunningSelectsTheRunningFieldOfViewAndDistance) {
    // The walking pass is the control: it shows that the larger values come from the flag and not
    // from the setup.
    for (const bool running : {false, true}) {
        AltCam a;
        a.follow();
        a.pc->running = running;
        a.y.playing();
        a.y.frames(180);
        EXPECT_NEAR(a.lens->field_of_view, running ? 75 : 50, 1e-3f) << running;
        EXPECT_NEAR(a.pc->distance, running ? 6 : 4, 1e-3f) << running;
        EXPECT_EQ(a.anim->get_bool("running"), running);
    }
}

TEST(AltCam, HoldingERecordsATurnTowardTheFirstEnemyStillInRange) {
    // key says whether E is pressed, gone_only leaves just the destroyed enemy in the list, and
    // asks is whether a turn should be recorded.
    struct Case {
        const char* story;
        bool key, gone_only;
        Vec3 foe;
        bool asks;
    };
    // The last foe shares the eye's 0.2 forward offset, so for a hero at the origin the direction
    // has no horizontal part and no yaw can be derived from it.
    for (const Case c :
         {Case{"held", true, false, {5, 0, 0}, true}, Case{"not held", false, false, {5, 0, 0}, false},
          Case{"only gone ones", true, true, {5, 0, 0}, false},
          Case{"straight above", true, false, {0, 10, 0.2f}, false}}) {
        AltCam a;
        a.follow();
        SceneObject* foe = nullptr;
        {
            plat::World::Building b(a.y.w);
            p_items& items = a.y.hero->add<p_items>();
            items.set_enabled(false); // only its enemy list is wanted here
            p_coll_interact& near = a.y.w.create("near", a.y.hero).add<p_coll_interact>();
            items.enemy_detector = &near;
            SceneObject& gone = a.y.w.create("gone");
            foe = &a.y.w.create("foe");
            foe->set_position(c.foe);
            // The enemy destroyed below comes first in the list, so the camera has to skip a dead
            // entry before it reaches the live one.
            near.enemies_inrange = {&gone};
            if (!c.gone_only) near.enemies_inrange.emplace_back(foe);
            a.y.w.destroy(&gone);
        }
        a.y.playing();
        a.y.frames(2);
        if (c.key) a.y.native().press_key('e');
        a.y.frames(1);
        EXPECT_EQ(a.pc->lerpjob, c.asks) << c.story;
        if (!c.asks) continue;
        const Vec3 dir = foe->position() + Vec3{0, 1, 0} - a.eye->position();
        // The yaw is measured from the eye to a point 1 above the foe. For a hero at the origin
        // the direction is (5, -0.6, -0.2), and atan2(5, -0.2) is about 92.3 degrees.
        EXPECT_NEAR(a.pc->goalx, std::atan2(dir.x, dir.z) * plat::rad2deg, 1e-3f) << c.story;
        // Only a request: the view keeps its own yaw.
        a.y.frames(30);
        // Yaw would have moved well away from zero after 30 frames if the camera acted on the
        // request itself.
        EXPECT_NEAR(a.pc->currentRotation.y, 0, 1e-4f) << c.story;
    }
}

TEST(AltCam, TurnsThePlayerWithItsYawWhenAsked) {
    AltCam a;
    a.follow();
    a.pc->rotate_player = true;
    a.y.playing();
    // Yaw heads for 20 * 2 = 40 and pitch for 20. The hero must take only the yaw, or the body
    // would tilt with the look.
    a.y.touch().add_axis_delta("Mouse X", 20);
    a.y.touch().add_axis_delta("Mouse Y", -10);
    for (int i = 0; i < 60; ++i) {
        a.y.frames(1);
        const Vec3 e = a.y.hero->euler_angles();
        // Checked each frame against the eased rotation, not the raw yaw, so the body may neither
        // lag behind the view nor run ahead of it.
        EXPECT_NEAR(e.y, a.pc->currentRotation.y, 1e-3f);
        EXPECT_NEAR(e.x, 0, 1e-3f);
        EXPECT_NEAR(e.z, 0, 1e-3f);
    }
    EXPECT_NEAR(a.y.hero->euler_angles().y, 40, 1e-2f);
}

TEST(AltCam, ShakeStartsTheLensHoldersShakeAndRecoilDoesNothing) {
    AltCam a;
    a.y.playing();
    a.pc->recoil(5);
    a.pc->shake();
    EXPECT_TRUE(a.col->shaketrue);
    // Without a lens there is no holder to look for, and the request must end in a log entry.
    a.pc->sec_cam.reset();
    a.pc->shake();
    EXPECT_TRUE(a.y.w.log().contains("no cam_col to shake"));
}

TEST(AltCam, TheLevelsOneRidesOnTheMainCameraAndServesAutomaticFireAndTheShop) {
    plat::World w{{7, "level"}};
    plat::World::Scope scope{w};
    ASSERT_TRUE(fixture::load_built_in_level(w));
    fixture::frames(w, 2, Yard::dt);
    fixture::start_single_player(w, 30, Yard::dt);
    const g_mang* gm = g_mang::instance();
    // The lines below dereference all three, so the test stops here if the level did not provide
    // them.
    ASSERT_TRUE(gm && gm->player && gm->pcam);
    p_cam* pc = gm->pcam.get();
    EXPECT_EQ(p_cam::ins.get(), pc);
    EXPECT_EQ(main_p_cam(), pc);
    EXPECT_NE(pc->get<plat::AudioSource>(), nullptr);
    // Automatic fire traces along the rig's own line of sight.
    ASSERT_TRUE(p_cam_mng::ins);
    EXPECT_EQ(pc->crosshair.get(), p_cam_mng::ins->crosshair.get());
    plat::InputDevice& touch = w.service<plat::Input>().touch();
    for (int i = 0; i < 60; ++i) {
        touch.add_axis_delta("Mouse X", 1);
        touch.add_axis_delta("Mouse Y", 0.5f);
        w.step(Yard::dt);
    }
    // It follows no player: the rig turns the view, not its own look.
    EXPECT_EQ(pc->yaw, 0);
    EXPECT_EQ(pc->pitch, 0);
    // Shows that the look input did arrive, so the zero yaw and pitch above are not just the
    // result of missing input.
    EXPECT_NE(p_cam_mng::ins->get<p_camv2>()->X, 0);
}

TEST(TestCam, KeepsItsTargetAtItsDistanceInFrontAtAnyPitch) {
    // At 3 or less per frame the pitch moves gently; 20 either way drives it hard against its
    // limits of -40 and 85.
    for (const float look : {-3.0f, 0.0f, 2.0f, 20.0f, -20.0f}) {
        plat::World w{{5, "test scene"}};
        plat::World::Scope scope{w};
        new_testcam* cam = nullptr;
        SceneObject* target = nullptr;
        {
            plat::World::Building b(w);
            target = &w.create("target");
            target->set_position({1, 2, 3});
            cam = &w.create("cam").add<new_testcam>();
            cam->target = target;
            cam->lockCursor = true;
        }
        plat::InputDevice& mouse = w.service<plat::Input>().native();
        // A held axis value, read again on every step, unlike the one-off deltas used for touch.
        mouse.set_axis("Mouse X", 1);
        mouse.set_axis("Mouse Y", look);
        for (int i = 0; i < 120; ++i) {
            w.step(Yard::dt);
            const SceneObject& o = cam->object();
            // Two units ahead of the camera must lie the target, on every frame and not only once
            // the turn has settled, so position has to be derived from the same rotation the
            // camera shows.
            expect_near(o.position() + o.forward() * 2, {1, 2, 3}, 1e-4f, "look " + std::to_string(look));
            EXPECT_GE(cam->pitch, -40);
            EXPECT_LE(cam->pitch, 85);
        }
        EXPECT_GT(cam->yaw, 0);
        const plat::Screen& screen = w.service<plat::Screen>();
        EXPECT_TRUE(screen.cursor_locked());
        EXPECT_FALSE(screen.cursor_visible());
    }
}

TEST(TestCam, WithoutATargetItOnlyTurns) {
    plat::World w{{5, "test scene"}};
    plat::World::Scope scope{w};
    new_testcam* cam = nullptr;
    {
        plat::World::Building b(w);
        // Target and lockCursor keep their defaults here, which is why the cursor is expected to
        // stay free.
        cam = &w.create("cam").add<new_testcam>();
    }
    w.service<plat::Input>().native().set_axis("Mouse X", 1);
    w.step(Yard::dt);
    w.step(Yard::dt);
    // The camera never leaves the origin, as there is no point to keep a distance from.
    EXPECT_EQ(cam->object().position(), Vec3{});
    EXPECT_GT(cam->yaw, 0);
    EXPECT_FALSE(w.service<plat::Screen>().cursor_locked());
    EXPECT_TRUE(w.log().contains("no target to orbit"));
}
