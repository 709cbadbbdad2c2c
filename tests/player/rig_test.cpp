// The camera rig: orbit, look input and the cursor rule, framing, recoil, shake, the pull-in,
// spectating and the start pose.
#include "flow/layers.h"
#include "yard.h"

#include "items/p_items.h"
#include "player/p_aimpoint_mng.h"

#include <gtest/gtest.h>

using plat::Quat;
using plat::Vec3;

namespace {

// Checks the camera rig by playing it: each test builds a fresh Yard, feeds axis deltas, keys or
// field changes into it, steps whole frames, then compares the resulting transforms with figures
// worked out from Yard's settings. Input has to be queued before the step that should consume it.
// Smoothed values are read only after enough frames to settle, while exact comparisons are kept
// for values that change in one step. The last test leaves the orbit alone and covers how aim
// points get their ids and move their object.
void expect_near(Vec3 a, Vec3 b, float tol, const std::string& what = {}) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

} // namespace

TEST(Rig, OrbitsThePlayerAtItsOffsetWithTheLookInput) {
    Yard y;
    y.playing();
    y.frames(1);
    // Look input is read on desktop only while the cursor is locked, so without this the deltas
    // below would do nothing.
    ASSERT_TRUE(y.w.service<plat::Screen>().cursor_locked());
    y.touch().add_axis_delta("Mouse X", 5);
    // The vertical delta is subtracted: -3 at sensitivity 2 gives a pitch of +6, which looks down.
    y.touch().add_axis_delta("Mouse Y", -3);
    y.frames(1);
    EXPECT_FLOAT_EQ(y.cam->X, 10); // sensitivity 2
    EXPECT_FLOAT_EQ(y.cam->Y, 6);
    EXPECT_EQ(y.cam->aimpoint.get(), y.hero);
    const Quat rot = Quat::euler(6, 10, 0);
    // The offset is subtracted from the player's position, so a negative y is what lifts the rig.
    EXPECT_EQ(y.cam->offset.y, -y.cam->height);
    expect_near(y.rig->position(), y.hero->position() - rot.rotate(y.cam->offset), 1e-4f);
    expect_near(y.rig->forward(), rot.forward(), 1e-5f);
    // Settled: behind and above the player, to its right by the default side offset.
    y.frames(240);
    EXPECT_NEAR(y.cam->offset.z, 3, 1e-3f);
    EXPECT_NEAR(y.cam->offset.x, -0.5f, 1e-3f);
    EXPECT_NEAR(y.cam->height, 2, 1e-3f);
    // Undoing the rig's rotation gives the displacement in its own axes. It is the offset negated:
    // (-0.5, -2, 3) becomes 0.5 right, 2 up and 3 behind, whatever the yaw and pitch.
    const Vec3 local = y.rig->rotation().inverse().rotate(y.rig->position() - y.hero->position());
    expect_near(local, {0.5f, 2, -3}, 1e-3f);
}

TEST(Rig, PitchIsClampedFromTheNextFrameAndYawWrapsFreely) {
    Yard y;
    y.playing();
    y.frames(1);
    y.touch().add_axis_delta("Mouse Y", -40); // 80 degrees down
    y.touch().add_axis_delta("Mouse X", 400);
    y.frames(1);
    // The clamp runs after the rotation has been built, so the stored pitch and the one on screen
    // differ for this one frame.
    EXPECT_EQ(y.cam->Y, 45);
    EXPECT_NEAR(y.rig->euler_angles().x, 80, 1e-3f); // this frame's rotation kept the unclamped pitch
    EXPECT_EQ(y.cam->X, 800);
    y.frames(1);
    EXPECT_NEAR(y.rig->euler_angles().x, 45, 1e-3f);
    // 60 at sensitivity 2 takes 120 off the pitch: 45 - 120 = -75, which is held at -45.
    y.touch().add_axis_delta("Mouse Y", 60);
    y.frames(2);
    EXPECT_EQ(y.cam->Y, -45);
    // A whole turn is added or removed: -400 + 360 = -40, and below 370 - 360 = 10.
    EXPECT_EQ(p_camv2::ClampAngle(-400), -40);
    EXPECT_EQ(p_camv2::ClampAngle(370), 10);
}

TEST(Rig, LookInputOnlyInGameWithTheCursorLockedOrOnATouchScreen) {
    struct Case {
        const char* screen;
        bool mobile, alt, looks;
    };
    // Left alt frees the cursor and stops looking on desktop. In mobile mode the cursor is never
    // locked, yet looking works in game with or without alt.
    for (const Case c : {Case{"ingame", false, false, true}, Case{"ingame", false, true, false},
                         Case{"ingame", true, false, true}, Case{"ingame", true, true, true},
                         Case{"Shop", false, false, false}, Case{"Shop", true, false, false},
                         Case{"menu", false, false, false}}) {
        Yard y;
        y.console->mobile_mode = c.mobile;
        y.playing();
        y.screen(c.screen);
        if (c.alt) y.native().press_key(plat::key::left_alt);
        // The cursor rule needs a frame to see the screen and the held key before the look delta
        // arrives.
        y.frames(1);
        const bool locked = y.w.service<plat::Screen>().cursor_locked();
        EXPECT_EQ(locked, std::string(c.screen) == "ingame" && !c.mobile && !c.alt) << c.screen;
        y.touch().add_axis_delta("Mouse X", 5);
        y.frames(1);
        EXPECT_EQ(y.cam->X, c.looks ? 10 : 0) << c.screen << " mobile " << c.mobile << " alt " << c.alt;
    }
}

TEST(Rig, RunningFramingOnlyWhileFreeRunningWithTheExtraCamera) {
    struct Case {
        bool stick, extra, running;
    };
    // The last case separates the two conditions: the stick alone sets the animator's flag, but
    // without extra_cam the framing stays at its default values.
    for (const Case c : {Case{false, true, false}, Case{true, true, true}, Case{true, false, false}}) {
        Yard y;
        y.mng->extra_cam = c.extra;
        y.playing();
        if (c.stick) y.touch().set_axis("Vertical", 1);
        // Two seconds, enough for distance, height, side offset and field of view to ease to
        // within the tolerance.
        y.frames(120);
        plat::Animator* lens = y.camera->object().get<plat::Animator>();
        EXPECT_EQ(lens->get_bool("running"), c.stick);
        EXPECT_NEAR(y.cam->distance, c.running ? 5 : 3, 1e-3f);
        EXPECT_NEAR(y.cam->height, c.running ? 2.5f : 2, 1e-3f);
        EXPECT_NEAR(y.cam->offset.x, c.running ? 0 : -0.5f, 1e-3f);
        EXPECT_NEAR(y.camera->field_of_view, c.running ? 70 : 60, 1e-3f);
    }
}

TEST(Rig, RecoilKicksUpOncePerFrameWhileItDecays) {
    Yard y;
    y.playing();
    y.frames(1);
    y.mng->recoil(2);
    float expected_factor = 2, expected_y = 0;
    for (int i = 0; i < 30; ++i) {
        y.frames(1);
        // The factor decays before it is applied. From 2 the first frame gives 2 * (1 - 2/60) =
        // 1.933 and a pitch of -1.933; the second takes off 1.869 more, for -3.802. After thirty
        // frames the sum is near -37, still short of the -45 limit.
        expected_factor = plat::lerp_unclamped(expected_factor, 0, 2 * Yard::dt);
        expected_y -= expected_factor;
        EXPECT_NEAR(y.cam->recoil_factor, expected_factor, 1e-4f);
        EXPECT_NEAR(y.cam->Y, std::max(expected_y, -45.0f), 1e-3f);
    }
    EXPECT_LT(y.cam->Y, -20);
}

TEST(Rig, AShakeStaysWithinItsAmountForItsDurationAndARestartDoesNotShortenIt) {
    Yard y;
    y.playing();
    y.frames(1);
    for (int round = 0; round < 2; ++round) {
        cam_col::ins->shaketrue = true;
        int shaking = 0;
        // The cap turns a shake that never ends into a failed count instead of a hang.
        while (y.shake->shaketrue && shaking < 100) {
            y.frames(1);
            EXPECT_LE(y.shake->result_shake.length(), y.shake->shakeAmount + 1e-5f);
            EXPECT_LE(y.shake->object().local_position.length(), y.shake->shakeAmount + 1e-5f);
            ++shaking;
        }
        // 0.2 s at 60 frames a second is 12 frames, plus one to notice the end; the tolerance
        // accepts 12 to 14.
        EXPECT_NEAR(shaking, 0.2f / Yard::dt + 1, 1.5f) << "round " << round;
        EXPECT_EQ(y.shake->result_shake, Vec3{});
        EXPECT_EQ(y.shake->shakeDuration, 0.2f);
        // Switched off and on in the middle of the next shake.
        if (round == 0) {
            y.shake->shakecamera();
            y.frames(5);
            y.shake->set_enabled(false);
            y.shake->set_enabled(true);
            // Five frames into the shake about 0.117 s remain. Were that taken as the full length
            // on enabling, the second round would come out short.
            EXPECT_EQ(y.shake->originalShakeDuration, 0.2f);
            // Long enough for the interrupted shake to finish, so round two counts a whole one
            // from its start.
            y.frames(20);
        }
    }
    y.frames(60);
    EXPECT_NEAR(y.shake->object().local_position.length(), 0, 1e-3f);
}

TEST(Rig, PullInClimbsByTwoToSixAndDropsAtOnce) {
    Yard y;
    y.shake->use_collision = true;
    y.mng->def_distance = 8; // far enough behind for the whole climb
    y.playing();
    y.frames(30);
    auto& wall = y.w.create("wall");
    wall.set_layer(layers::walls);
    wall.add<plat::BoxCollider>().size = {2, 2, 2};
    wall.set_position(y.rig->position() + Vec3{0, 0, 1});
    std::vector<float> seen;
    for (int i = 0; i < 5; ++i) {
        y.frames(1);
        seen.push_back(y.shake->offset_from_collision.z);
    }
    EXPECT_EQ(seen, (std::vector<float>{2, 4, 6, 6, 6}));
    // Geometry on another layer does not count; nothing near the rig drops the pull-in.
    wall.set_layer(3);
    y.frames(1);
    EXPECT_EQ(y.shake->offset_from_collision.z, 0);
}

TEST(Rig, PullInNeverTakesTheCameraPastThePlayer) {
    Yard y;
    y.shake->use_collision = true;
    y.playing();
    y.frames(30);
    auto& wall = y.w.create("wall");
    wall.set_layer(layers::walls);
    wall.add<plat::BoxCollider>().size = {2, 2, 2};
    wall.set_position(y.rig->position() + Vec3{0, 0, 1});
    y.frames(60);
    // Three behind: it stops just short, however much of the camera's sphere still touches.
    EXPECT_NEAR(y.shake->offset_from_collision.z, y.cam->offset.z - 0.3f, 1e-4f);
    EXPECT_GT(y.shake->offset_from_collision.z, 2.5f);
    const Vec3 to_hero = y.hero->position() - y.camera->object().position();
    EXPECT_GT(plat::dot(to_hero, y.rig->forward()), 0.2f);
}

TEST(Rig, SpectatesAnActivePlayerOrKeepsItsPose) {
    Yard y;
    plat::SceneObject& other = y.character("other", {10, 0, 10});
    other.tag = "otherplayer";
    other.set_euler_angles({0, 90, 0});
    y.playing();
    y.frames(2);
    y.screen("Spectate");
    y.rig->set_euler_angles({12, 0, 0});
    const Vec3 kept = y.rig->position();

    // One active player and a choice of the second: the pose stays.
    y.cam->spectating_choice = 1;
    y.players->active_players = {plat::Ref<plat::SceneObject>(y.hero)};
    y.frames(3);
    EXPECT_EQ(y.rig->position(), kept);

    y.players->active_players.emplace_back(&other);
    y.frames(1);
    // The offset turns with the watched player. For one at (10, 0, 10) facing +x, (0, -2, 4)
    // becomes (4, -2, 0), so the rig stands at (6, 2, 10).
    const Vec3 behind = other.position() - other.rotation().rotate({0, -2, 4});
    expect_near(y.rig->position(), behind, 1e-4f);
    EXPECT_NEAR(y.rig->euler_angles().y, 90, 1e-3f);
    EXPECT_NEAR(y.rig->euler_angles().x, 12, 1e-3f); // its own pitch

    y.cam->spectating_choice = 0;
    y.frames(1);
    expect_near(y.rig->position(), y.hero->position() - y.hero->rotation().rotate({0, -2, 4}), 1e-4f);

    // Two choices that lead to nobody: an index below zero, and one whose entry refers to a
    // destroyed object. The rig is first put at a recognisable place so that any movement shows.
    for (const int choice : {-1, 1}) {
        if (choice == 1) y.w.destroy(&other);
        y.cam->spectating_choice = choice;
        y.rig->set_position({1, 2, 3});
        y.frames(2);
        EXPECT_EQ(y.rig->position(), (Vec3{1, 2, 3})) << "choice " << choice;
    }
}

TEST(Rig, StartPoseWithoutAPlayerAndNothingElseMoves) {
    Yard y;
    y.frames(1);
    y.gm->player.reset();
    y.screen("GetStarted");
    y.frames(1);
    expect_near(y.rig->position(), {0, 10, -20}, 1e-4f);
    EXPECT_NEAR(y.rig->euler_angles().x, 20, 1e-3f);
    EXPECT_FALSE(y.camera->object().get<plat::Animator>()->get_bool("running"));

    // In play with no player only the look state changes.
    y.screen("ingame");
    y.touch().add_axis_delta("Mouse X", 5);
    y.frames(2);
    // A delta lasts one frame: two frames after a delta of 5 the yaw is 10, not 20.
    EXPECT_EQ(y.cam->X, 10);
    expect_near(y.rig->position(), {0, 10, -20}, 1e-4f);

    // With a player, the start screen leaves the rig where it is.
    y.gm->player = y.hero;
    // One frame in play takes the rig to its orbit, well away from the start pose, so a snap back
    // would be noticed.
    y.frames(1);
    const Vec3 at = y.rig->position();
    y.screen("GetStarted");
    y.frames(3);
    EXPECT_EQ(y.rig->position(), at);
}

TEST(AimPoints, NumberedFromThePlayersCatalogueAndMovedByWeapon) {
    Yard y;
    auto& inv = y.hero->add<p_items>();
    for (const char* n : {"none", "Pistol", "AK"}) {
        auto i = std::make_shared<item>();
        i->name = n;
        inv.allitems.push_back(i);
    }
    inv.allitems[1]->universalid = 7;
    inv.allitems[2]->universalid = 9;
    auto& point = y.w.create("aimpoint", y.rig);
    auto& aims = point.add<p_aimpoint_mng>();
    // Listed in another order than the catalogue, so ids can only come out right by matching
    // names. "Missing" has no item and keeps id 0.
    aims.aims = {{"AK", 0, {0, 0, 1}, {}}, {"Pistol", 0, {0, 0.2f, 0.5f}, {}}, {"Missing", 0, {1, 1, 1}, {}}};

    y.gm->player.reset();
    aims.refresh(); // no local player: nothing numbered
    EXPECT_EQ(aims.aims[0].id, 0);
    EXPECT_TRUE(y.w.log().contains("no local player"));

    y.gm->player = y.hero;
    aims.refresh();
    EXPECT_EQ(aims.aims[0].id, 9);
    EXPECT_EQ(aims.aims[1].id, 7);
    EXPECT_EQ(aims.aims[2].id, 0);
    // The message carries a universal id, not an index: 7 is the Pistol's, so the object takes
    // that entry's offset.
    point.send("do_your_thing", {7});
    EXPECT_EQ(point.local_position, (Vec3{0, 0.2f, 0.5f}));
    EXPECT_EQ(aims.normaloffset, (Vec3{0, 0.2f, 0.5f}));
    // No entry has id 42, so the last offset stays.
    aims.do_your_thing(42);
    EXPECT_EQ(point.local_position, (Vec3{0, 0.2f, 0.5f}));
}
