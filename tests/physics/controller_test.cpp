// The character controller: standing, walking off ledges, sliding along walls, steps and slopes.
#include "platform/physics/character_move.h"
#include "scene.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace plat;
using namespace phys_test;

namespace {

// A floor, a wall along x at z = 3, a 0.2 step and a 1.0 block to the east, a ledge to the west.
struct Yard : Scene {
    // The top sits at y = 0, so feet heights can be read directly against zero. The floor spans x
    // from -10 to 10, which puts the western ledge at x = -10.
    SceneObject& ground = box("ground", {0, -0.5f, 0}, {20, 1, 20});
    SceneObject& wall = box("wall", {0, 1, 3.5f}, {20, 2, 1});
    // The step and the block both present their near face at x = 3 but lie in separate bands, z
    // from -2 to 2 and z from -6 to -4. The start position's z alone therefore decides which one a
    // walk to the east meets.
    SceneObject& step = box("step", {4, 0.1f, 0}, {2, 0.2f, 4});
    SceneObject& block = box("block", {4, 0.5f, -5}, {2, 1, 2});
    SceneObject& hero = world.create("hero");
    CharacterController& cc = hero.add<CharacterController>(); // radius 0.5, height 2

    explicit Yard(Vec3 at = {0, 0, 0}) {
        hero.set_position(at + Vec3{0, 1.0f, 0}); // origin mid-capsule: feet at `at`
        // The world takes one step with the hero in place before the first move. The small
        // downward move then settles the ground state, so a test may ask is_grounded() right after
        // construction. With a start high above the floor the same move finds nothing and the hero
        // stays airborne.
        world.step(0.02f);
        cc.move({0, -0.1f, 0});
    }
    float feet() const { return hero.position().y - 1.0f; }
    // per_frame is a displacement, not a velocity: n frames of 0.05 ask for n * 0.05 units of
    // travel whatever the time step is.
    void walk(Vec3 per_frame, int n) {
        for (int i = 0; i < n; ++i) {
            cc.move(per_frame + Vec3{0, -0.05f, 0}); // pressed into the ground, as the mover does
            world.step(0.02f);
        }
    }
};

} // namespace

TEST(CharacterController, StandsOnTheFloor) {
    Yard y;
    EXPECT_TRUE(y.cc.is_grounded());
    EXPECT_NE(y.cc.collision_flags() & hit_below, 0);
    EXPECT_NEAR(y.feet(), 0, 0.03f);
    // Twenty frames of 0.05 make exactly 1.0 on open floor. The tight tolerance on x shows that
    // the constant push into the ground costs no forward travel.
    y.walk({0.05f, 0, 0}, 20);
    EXPECT_TRUE(y.cc.is_grounded());
    EXPECT_NEAR(y.hero.position().x, 1.0f, 1e-3f);
    EXPECT_NEAR(y.feet(), 0, 0.03f);
}

TEST(CharacterController, WalkingOffALedgeLeavesTheGround) {
    // The start is 0.7 inside the ledge at x = -10. Six frames bring the centre to -9.6, still
    // over the floor. Twenty more would bring it to -10.6, where even the 0.5 radius no longer
    // reaches the edge.
    Yard y({-9.3f, 0, 0});
    ASSERT_TRUE(y.cc.is_grounded());
    y.walk({-0.05f, 0, 0}, 6); // the capsule's foot still over the edge
    EXPECT_TRUE(y.cc.is_grounded());
    y.walk({-0.05f, 0, 0}, 20);
    EXPECT_FALSE(y.cc.is_grounded());
    // The only downward motion asked for is the 0.05 a frame that walk() adds, so the drop builds
    // up over several unsupported frames.
    EXPECT_LT(y.feet(), -0.2f);
    EXPECT_EQ(y.cc.collision_flags() & hit_below, 0);
}

TEST(CharacterController, SlidesAlongAWall) {
    // The wall's face is at z = 3, so a capsule of radius 0.5 touches it with its centre at z =
    // 2.5. That takes ten frames from z = 2, and the other ten push into the wall while x goes on
    // to 20 * 0.05 = 1.0.
    Yard y({0, 0, 2});
    y.walk({0.05f, 0, 0.05f}, 20); // into the wall at a slant
    EXPECT_NEAR(y.hero.position().z, 3.0f - 0.5f, 0.03f);
    EXPECT_NEAR(y.hero.position().x, 1.0f, 0.01f); // the sideways part is kept whole
    EXPECT_NE(y.cc.collision_flags() & hit_sides, 0);
    EXPECT_TRUE(y.cc.is_grounded());
}

TEST(CharacterController, ClimbsStepsButNotBlocks) {
    // The capsule meets the step's face with its centre at x = 2.5, after 20 of the 30 frames. The
    // remaining ten have to carry it up and forward.
    Yard y({1.5f, 0, 0});
    y.walk({0.05f, 0, 0}, 30);
    EXPECT_NEAR(y.feet(), 0.2f, 0.03f); // up on the step
    EXPECT_TRUE(y.cc.is_grounded());

    // This is the same walk in the block's band. The block's top is at 1.0, so the last ten frames
    // must gain neither distance nor height.
    Yard z({1.5f, 0, -5});
    z.walk({0.05f, 0, 0}, 30);
    EXPECT_NEAR(z.hero.position().x, 3.0f - 0.5f, 0.03f); // stopped at the block
    EXPECT_NEAR(z.feet(), 0, 0.03f);
}

TEST(CharacterController, FallsWhereThereIsNothingAndLands) {
    // Neither the block nor the wall is under or beside this spot, so only the floor can stop the
    // fall. The constructor's 0.1 push leaves the feet at about 2.9.
    Yard y({0, 3, -8});
    EXPECT_FALSE(y.cc.is_grounded());
    float vy = 0;
    // The test integrates the fall itself: speed grows by 9.81 * 0.02 a frame and is then turned
    // into a displacement. Falling 2.9 units takes about 38 frames, so the limit of 100 only ends
    // the loop if the hero never lands.
    for (int i = 0; i < 100 && !y.cc.is_grounded(); ++i) {
        vy -= 9.81f * 0.02f;
        y.cc.move({0, vy * 0.02f, 0});
        y.world.step(0.02f);
    }
    EXPECT_TRUE(y.cc.is_grounded());
    EXPECT_NEAR(y.feet(), 0, 0.03f);
}

TEST(CharacterController, IgnoresItsOwnHitBoxesAndTriggers) {
    Yard y;
    // This box is solid and spans x from 0.4 to 0.8, so it cuts through the capsule's surface at
    // 0.5. Being a child of the hero it travels along, and it would hamper every frame of the walk
    // if it counted.
    y.box("own box", {0.6f, 1, 0}, {0.4f, 0.4f, 0.4f}, 0, false, &y.hero);
    y.box("mist", {1.5f, 1, 0}, {1, 2, 1}, 0, true);
    // The walk of 40 * 0.05 = 2.0 crosses the trigger, which starts at x = 1. Any resistance from
    // either volume would leave x short of 2.0.
    y.walk({0.05f, 0, 0}, 40);
    EXPECT_NEAR(y.hero.position().x, 2.0f, 1e-3f);
}

TEST(CharacterController, CanBeHitByRaysAndIsIgnoredWhenDisabled) {
    Yard y;
    // The hero carries no other collider here, so the ray can only find the controller's own
    // shape.
    auto hit = y.physics().raycast({0, 1, -5}, {0, 0, 1});
    ASSERT_TRUE(hit);
    EXPECT_EQ(&hit->object(), &y.hero);
    y.cc.set_enabled(false);
    // A disabled controller refuses the move, reports no contact and leaves a log line. The
    // position check below confirms that none of the requested unit was travelled.
    EXPECT_EQ(y.cc.move({1, 0, 0}), hit_none);
    EXPECT_TRUE(y.world.log().contains("moved while disabled"));
    EXPECT_NEAR(y.hero.position().x, 0, 1e-5f);
}

TEST(CharacterController, GetsOutOfWhatItWasPlacedIn) {
    Yard y;
    y.hero.set_position({0, 0.8f, 0}); // sunk 0.2 into the floor
    // The move asks for only 0.01 downward, so the 0.2 rise back to the surface has to come from
    // the controller pushing itself out of the overlap.
    y.cc.move({0, -0.01f, 0});
    EXPECT_NEAR(y.feet(), 0, 0.03f);
    EXPECT_TRUE(y.cc.is_grounded());
}

TEST(CharacterController, TakesRootMotionFromTheAnimation) {
    Yard y;
    // The lookup starts at the hero itself and finds the controller through its RootMotionBody
    // interface. The assertion also guards the pointer before it is used.
    RootMotionBody* body = y.hero.get_in_parents<RootMotionBody>();
    ASSERT_EQ(body, &y.cc);
    // The 2.6 units would put the centre past 2.5, where the radius meets the wall, so root motion
    // must collide like an ordinary move. The turn is applied as well, although the travel is cut
    // short.
    body->move_by_root_motion({0, 0, 2.6f}, Quat::angle_axis(90, Vec3::up())); // into the wall
    EXPECT_NEAR(y.hero.position().z, 2.5f, 0.03f);
    EXPECT_NEAR(y.hero.euler_angles().y, 90, 1e-3f);
}

TEST(CharacterController, StandsOnlyOnRampsWithinItsSlopeLimit) {
    struct Case {
        float degrees;
        bool grounded;
    };
    // The two angles lie on either side of the limit of 45, so one ramp must carry the character
    // and the other must not.
    for (const Case c : {Case{20, true}, Case{60, false}}) {
        Scene s;
        SceneObject& ramp = s.box("ramp", {0, 0, 0}, {10, 1, 10});
        ramp.set_rotation(Quat::angle_axis(c.degrees, {0, 0, 1}));
        SceneObject& hero = s.world.create("hero");
        hero.set_position({0, 4, 0});
        auto& cc = hero.add<CharacterController>(); // slope limit 45
        s.frames(1);
        // The last frame alone would miss a steep ramp that grounded the character for a moment on
        // the way down, so every frame's state is gathered too.
        bool ever_grounded = false;
        for (int i = 0; i < 60; ++i) {
            cc.move({0, -0.1f, 0}); // pressed onto the ramp
            s.frames(1);
            ever_grounded = ever_grounded || cc.is_grounded();
        }
        EXPECT_EQ(cc.is_grounded(), c.grounded) << c.degrees << " degrees";
        EXPECT_EQ(ever_grounded, c.grounded) << c.degrees << " degrees";
        EXPECT_LT(hero.position().y, 4.0f) << c.degrees << " degrees"; // it came down onto it
    }
}

namespace {

// A character of the player's size moved at 60 frames a second as the mover moves it, on level
// geometry made of boxes or of one triangle mesh.
struct Walker : Scene {
    SceneObject& hero = world.create("hero");
    CharacterController& cc = hero.add<CharacterController>();
    MeshCollider* mesh = nullptr;
    static constexpr float dt = 1.0f / 60;

    explicit Walker(bool triangles = false) {
        // The mesh has to exist before the first block() call, because block() picks triangles or
        // a box collider by whether this pointer is set.
        if (triangles) mesh = &world.create("level").add<MeshCollider>();
        block({0, -0.5f, 0}, {40, 1, 40});
        cc.radius = 0.35f;
        cc.height = 1.8f;
        // Centring the capsule at half its height puts the object's origin at the feet. That is
        // why feet() here returns the position's y with nothing subtracted, unlike the one in
        // Yard.
        cc.center = {0, 0.9f, 0};
    }
    void block(Vec3 centre, Vec3 size) {
        if (mesh)
            mesh->add_box(centre, size);
        else
            box("block", centre, size);
    }
    // After the level is built: one frame, then down onto the floor.
    Walker& settle() {
        // Boxes added to the mesh are only data until refresh() is called, so settle() must follow
        // the last block().
        if (mesh) mesh->refresh();
        world.step(dt);
        cc.move({0, -0.1f, 0});
        return *this;
    }
    float feet() const { return hero.position().y; }
    // Takes a velocity in units a second and scales it by dt, where Yard::walk takes a
    // displacement.
    void frame(Vec3 velocity) {
        cc.move(velocity * dt);
        world.step(dt);
    }
};

} // namespace

TEST(CharacterController, ATakeOffSmallerThanTheSkinLeavesTheGround) {
    for (const bool triangles : {false, true}) {
        Walker w(triangles);
        w.settle();
        ASSERT_TRUE(w.cc.is_grounded());
        float vy = 2.0f; // 0.033 a frame: less than the skin width plus the gap
        w.frame({0, vy, 0});
        EXPECT_FALSE(w.cc.is_grounded());
        EXPECT_NEAR(w.feet(), vy * Walker::dt, 0.005f);
        int airborne = 1;
        // From 2.0 upward under 9.81 the flight lasts about 0.4 seconds, or some 24 frames. The
        // cap of 200 keeps a character that never lands from hanging the test.
        while (!w.cc.is_grounded() && airborne < 200) {
            // A level move in mid-air must not pull the character down to a floor that is still
            // close beneath it. The state is therefore checked between this move and the vertical
            // one.
            w.cc.move({0.02f, 0, 0}); // the clip's root motion, level
            ASSERT_FALSE(w.cc.is_grounded()) << "frame " << airborne;
            vy -= 9.81f * Walker::dt;
            w.frame({0, vy, 0});
            ++airborne;
        }
        EXPECT_GT(airborne, 10); // up and down again, not snapped back at once
        EXPECT_TRUE(w.cc.is_grounded());
        EXPECT_NEAR(w.feet(), 0, 0.03f);
    }
}

TEST(CharacterController, WalkingCharactersClimbStepsBelowTheirStepHeight) {
    struct Case {
        float step, speed;
    };
    for (const bool triangles : {false, true})
        for (const Case c : {Case{0.2f, 1.5f}, Case{0.2f, 2.5f}, Case{0.25f, 1.5f}, Case{0.25f, 2.0f},
                             Case{0.25f, 2.5f}, Case{0.1f, 1.0f}}) {
            Walker w(triangles);
            w.block({3, c.step / 2, 0}, {2, c.step, 4});
            w.settle();
            // The frame count is chosen to cover 3 units at any speed: 1.5 a second needs about
            // 120 frames. The step starts at x = 2, so a walker that climbs ends near its middle,
            // and one that is stopped stays at about 1.65.
            for (int i = 0; i < static_cast<int>(3 / c.speed / Walker::dt); ++i) {
                w.frame({c.speed, -1, 0});
            }
            const std::string what = "step " + std::to_string(c.step) + " at " + std::to_string(c.speed) +
                                     (triangles ? " mesh" : "");
            EXPECT_NEAR(w.feet(), c.step, 0.03f) << what;
            EXPECT_GT(w.hero.position().x, 2.2f) << what;
            EXPECT_TRUE(w.cc.is_grounded()) << what;
        }
}

TEST(CharacterController, PressedAgainstABlockItStaysGroundedEveryFrame) {
    struct Block {
        float height, radius, speed; // a wall; a block just too high to climb, met at 0.05 a frame
    };
    for (const Block b : {Block{2, 0.35f, 2}, Block{0.5f, 0.5f, 3}, Block{0.5f, 0.35f, 3}})
        for (const bool triangles : {false, true})
            for (const float down : {0.0f, -0.2f, -1.0f, -3.0f, -6.0f})
                for (const Vec3 dir : {Vec3{1, 0, 0}, Vec3{0.7071f, 0, 0.7071f}, Vec3{0.98f, 0, 0.2f}})
                    for (const bool split : {false, true}) {
                        Walker w(triangles);
                        w.cc.radius = b.radius;
                        w.cc.step_offset = 0.3f;
                        w.block({2, b.height / 2, 0}, {1, b.height, 40});
                        w.settle();
                        int ungrounded = 0;
                        for (int i = 0; i < 120; ++i) {
                            if (split) { // root motion first, then the mover's own vertical move
                                w.cc.move(dir * b.speed * Walker::dt);
                                w.frame({0, down, 0});
                            } else {
                                w.frame(dir * b.speed + Vec3{0, down, 0});
                            }
                            if (i > 10 && !w.cc.is_grounded()) ++ungrounded;
                        }
                        const std::string what = "block " + std::to_string(b.height) + " radius " +
                                                 std::to_string(b.radius) + " dir " + std::to_string(dir.x) +
                                                 "," + std::to_string(dir.z) + " down " +
                                                 std::to_string(down) + " split " + std::to_string(split) +
                                                 (triangles ? " mesh" : "");
                        EXPECT_EQ(ungrounded, 0) << what;
                        EXPECT_NEAR(w.feet(), 0, 0.03f) << what;
                        EXPECT_LT(w.hero.position().x, 1.5f - b.radius + 0.02f) << what;
                    }
}

TEST(CharacterController, ClimbsWhatIsLowerThanItsStepOffsetAndNothingHigher) {
    struct Case {
        float step_offset, step;
        bool climbs;
    };
    // Heights are paired closely around each offset: with 0.45, a step of 0.4 is climbed and one
    // of 0.5 is not. The other offsets show that the limit follows the field and is not a fixed
    // height.
    for (const bool triangles : {false, true})
        for (const Case c : {Case{0.45f, 0.1f, true}, Case{0.45f, 0.2f, true}, Case{0.45f, 0.3f, true},
                             Case{0.45f, 0.4f, true}, Case{0.45f, 0.5f, false}, Case{0.45f, 0.7f, false},
                             Case{0.3f, 0.25f, true}, Case{0.3f, 0.35f, false}, Case{0.6f, 0.55f, true}})
            for (const float speed : {1.5f, 3.0f, 5.0f})
                for (const int split : {0, 1, 2}) {
                    Walker w(triangles);
                    w.cc.step_offset = c.step_offset;
                    w.block({3, c.step / 2, 0}, {2, c.step, 4});
                    w.settle();
                    for (int i = 0; i < static_cast<int>(3 / speed / Walker::dt); ++i) {
                        if (split == 0) {
                            w.frame({speed, -1, 0});
                        } else { // the clip's root motion, bobbing a little, then the mover's fall
                            // Split 2 alternates the level move by 0.002 up and down, split 1
                            // keeps it flat. Neither the tiny rise nor the tiny dip may change
                            // whether the step is climbed.
                            const float bob = split == 2 ? 0.002f * ((i % 2) ? 1.0f : -1.0f) : 0.0f;
                            w.cc.move(Vec3{speed * Walker::dt, bob, 0});
                            w.frame({0, -1, 0});
                        }
                    }
                    const std::string what = "step " + std::to_string(c.step) + " offset " +
                                             std::to_string(c.step_offset) + " at " + std::to_string(speed) +
                                             " split " + std::to_string(split) + (triangles ? " mesh" : "");
                    if (c.climbs) {
                        EXPECT_NEAR(w.feet(), c.step, 0.03f) << what;
                        EXPECT_GT(w.hero.position().x, 2.2f) << what;
                    } else {
                        // A refused step must leave no partial climb: the feet stay on the floor
                        // and the centre stays a radius short of the face at x = 2, within 0.02.
                        EXPECT_NEAR(w.feet(), 0, 0.03f) << what;
                        EXPECT_LT(w.hero.position().x, 2.0f - 0.35f + 0.02f) << what;
                    }
                    EXPECT_TRUE(w.cc.is_grounded()) << what;
                }
}

TEST(CharacterController, AnUpwardMoveThatStepsUpALedgeIsNotGrounded) {
    for (const bool triangles : {false, true}) {
        Walker w(triangles);
        w.block({3, 0.1f, 0}, {2, 0.2f, 4});
        w.settle();
        w.hero.set_position({2 - 0.35f - 0.02f, 0, 0}); // against the ledge
        w.settle();
        ASSERT_TRUE(w.cc.is_grounded());
        w.frame({6, 0.6f, 0});                                  // a take-off walking into it
        EXPECT_GT(w.hero.position().x, 2 - 0.35f) << triangles; // went up and over
        EXPECT_FALSE(w.cc.is_grounded()) << triangles;
    }
}

// The steps of one move, each run alone on the Yard.

TEST(CharacterMove, OutOfOverlapsPushesAPlacedCapsuleOutAndLeavesTheObjectAlone) {
    Yard y;
    y.hero.set_position({0, 0.8f, 0}); // sunk 0.2 into the floor
    CharacterMove m(y.cc, {});
    ASSERT_TRUE(m.ready());
    m.out_of_overlaps();
    EXPECT_NEAR(m.centre().y, 1.0f, 0.02f);
    EXPECT_GE(m.centre().y, 1.0f);
    EXPECT_FLOAT_EQ(y.hero.position().y, 0.8f); // only finish moves the object
    EXPECT_EQ(m.finish() & hit_below, 0);       // nothing was met on the way
    EXPECT_NEAR(y.hero.position().y, m.centre().y, 1e-5f);
}

TEST(CharacterMove, UpRisesByTheUpwardPartUntilSomethingIsAbove) {
    struct Case {
        bool ceiling;
        float rise;
        int flags;
    };
    for (const Case c : {Case{false, 0.5f, hit_none}, Case{true, 0.29f, hit_above}}) {
        Yard y;
        if (c.ceiling) y.box("ceiling", {0, 2.8f, 0}, {4, 1, 4}); // its bottom 0.3 above the head
        y.physics().sync_transforms();
        const Vec3 before = y.hero.position();
        CharacterMove m(y.cc, {0.4f, 0.5f, 0});
        m.up();
        EXPECT_NEAR(m.centre().y - before.y, c.rise, 1e-3f) << c.ceiling;
        EXPECT_FLOAT_EQ(m.centre().x, before.x) << c.ceiling; // sideways is the next step's
        EXPECT_EQ(m.flags(), c.flags) << c.ceiling;
    }
}

TEST(CharacterMove, SidewaysStepsUpOntoWhatIsLowEnoughOnlyFromTheGround) {
    struct Case {
        const char* what;
        Vec3 at;    // feet before the move
        float kerb; // a kerb's top ahead, 0 for the Yard's own step and block
        float x;    // where the capsule's centre ends
        float stepped;
        int flags;
    };
    for (const Case c : {Case{"onto the step", {1.5f, 0, 0}, 0, 3.0f, 0.3f, hit_none},
                         Case{"against the block", {1.5f, 0, -5}, 0, 2.49f, 0, hit_sides},
                         Case{"in the air at a kerb", {1.5f, 0.5f, -9}, 0.65f, 2.557f, 0, hit_sides}}) {
        Yard y(c.at);
        if (c.kerb > 0) y.box("kerb", {4, c.kerb / 2, -9}, {2, c.kerb, 2});
        y.physics().sync_transforms();
        ASSERT_EQ(y.cc.is_grounded(), c.at.y == 0) << c.what;
        const float y0 = y.hero.position().y;
        CharacterMove m(y.cc, {1.5f, 0, 0});
        m.sideways();
        EXPECT_NEAR(m.centre().x, c.x, 0.02f) << c.what;
        EXPECT_NEAR(m.stepped(), c.stepped, 1e-3f) << c.what;
        EXPECT_NEAR(m.centre().y - y0, c.stepped, 1e-3f) << c.what; // the step is undone by down
        EXPECT_EQ(m.flags(), c.flags) << c.what;
    }
}

TEST(CharacterMove, DownUndoesTheStepAndStandsOnGroundWithinReach) {
    struct Case {
        const char* what;
        Vec3 at, d;
        float feet;
        bool grounded;
    };
    for (const Case c : {Case{"falls onto the floor", {0, 0.4f, -8}, {0, -1, 0}, 0.0f, true},
                         Case{"falls short of it", {0, 0.9f, -8}, {0, -0.2f, 0}, 0.6f, false},
                         Case{"kept on it across the skin", {0, 0, -8}, {}, 0.0f, true},
                         Case{"never snapped down while rising", {0, 0, -8}, {0, 0.001f, 0}, 0.0f, false}}) {
        Yard y(c.at);
        CharacterMove m(y.cc, c.d);
        m.down();
        EXPECT_NEAR(m.centre().y - 1.0f, c.feet, 0.015f) << c.what;
        EXPECT_EQ(m.grounded(), c.grounded) << c.what;
        EXPECT_EQ((m.flags() & hit_below) != 0, c.grounded) << c.what;
    }
    // After a step up: down to the step's top.
    Yard y({1.5f, 0, 0});
    CharacterMove m(y.cc, {1.5f, 0, 0});
    m.sideways();
    ASSERT_GT(m.stepped(), 0);
    m.down();
    EXPECT_NEAR(m.centre().y - 1.0f, 0.2f, 0.015f);
    EXPECT_TRUE(m.grounded());
}

TEST(CharacterMove, FinishTellsTheControllerAndAMoveThatIsNotReadyDoesNothing) {
    Yard y({1.5f, 0, 0});
    CharacterMove m(y.cc, {1.5f, -0.05f, 0});
    const int flags = m.run();
    EXPECT_EQ(flags, m.flags());
    EXPECT_EQ(y.cc.collision_flags(), flags);
    EXPECT_TRUE(y.cc.is_grounded());
    EXPECT_NEAR(y.hero.position().x, 3.0f, 0.02f);
    EXPECT_NEAR(y.cc.velocity().x, 1.5f / y.world.dt(), 1.0f);

    const Vec3 at = y.hero.position();
    CharacterMove bad(y.cc, {std::nanf(""), 0, 0});
    EXPECT_FALSE(bad.ready());
    EXPECT_TRUE(y.world.log().contains("non-finite displacement"));
    bad.run();
    EXPECT_EQ(y.hero.position(), at);
    EXPECT_EQ(y.cc.collision_flags(), flags);
}
