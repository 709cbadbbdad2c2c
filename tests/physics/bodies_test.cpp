// Rigid bodies: gravity, forces, kinematic bodies, collisions, copies and repeatable runs.
#include "scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plat;
using namespace phys_test;

namespace {

// The box is one unit high, so a crate lying flat on the floor has its centre at 0.5, the height
// many tests below wait for.
SceneObject& crate(Scene& s, const std::string& name, Vec3 pos, float mass = 1) {
    SceneObject& o = s.box(name, pos, {1, 1, 1});
    o.add<Rigidbody>().mass = mass;
    return o;
}

} // namespace

// A frame is one step of 0.02 s, so 25 frames are 0.5 s: the crate falls 0.5 * 9.81 * 0.25, about
// 1.23, and moves at about 4.9. The whole drop of 9.5 takes some 1.4 s, and the 200 frames after
// that leave it plenty of time to settle.
TEST(Rigidbody, FallsUnderGravityAndComesToRestOnTheFloor) {
    Scene s;
    s.floor();
    SceneObject& c = crate(s, "crate", {0, 10, 0});
    s.frames(25); // half a second of free fall: about 1.25 units
    EXPECT_NEAR(c.position().y, 10 - 0.5f * 9.81f * 0.25f, 0.1f);
    EXPECT_LT(c.get<Rigidbody>()->velocity().y, -4.5f);
    s.frames(200);
    EXPECT_NEAR(c.position().y, 0.5f, 0.02f);
    EXPECT_NEAR(c.get<Rigidbody>()->velocity().y, 0, 0.05f);
}

TEST(Rigidbody, ABodyAtRestSleepsUntilSomethingPushesIt) {
    // Turned, and its box off the object's centre, as a pickup lies: its shape must not stir as it
    // settles, or it never sleeps.
    for (float yaw : {0.0f, 37.0f, 200.0f}) {
        Scene s;
        s.floor();
        SceneObject& c = crate(s, "crate", {0, 1, 0});
        c.set_rotation(Quat::euler(0, yaw, 0));
        c.get<BoxCollider>()->center = {0.1f, 0.2f, 0};
        Rigidbody& rb = *c.get<Rigidbody>();
        s.frames(300);
        EXPECT_TRUE(rb.is_sleeping()) << yaw;
        const Vec3 lies = c.position();
        s.frames(50);
        EXPECT_EQ(c.position(), lies) << yaw;
        rb.add_force({0, 0, 5}, ForceMode::velocity_change);
        s.frames(1);
        EXPECT_FALSE(rb.is_sleeping()) << yaw;
        EXPECT_GT(c.position().z, lies.z) << yaw;
    }
}

TEST(Rigidbody, ForcesByMode) {
    struct Case {
        ForceMode mode;
        float mass;
        float speed; // after one 0.02 s step, from a push of 250 along z
    };
    const Case cases[] = {
        {ForceMode::force, 1, 5},     {ForceMode::force, 2, 2.5f},          {ForceMode::acceleration, 2, 5},
        {ForceMode::impulse, 2, 125}, {ForceMode::velocity_change, 2, 250},
    };
    for (const Case& c : cases) {
        Scene s;
        SceneObject& o = crate(s, "crate", {0, 10, 0}, c.mass);
        // Without gravity the push is the only thing that acts, so the height must stay at 10.
        o.get<Rigidbody>()->use_gravity = false;
        o.get<Rigidbody>()->add_force(o.forward() * 250, c.mode); // before the body is even built
        s.frames(1);
        EXPECT_NEAR(o.get<Rigidbody>()->velocity().z, c.speed, 1e-3f) << static_cast<int>(c.mode);
        s.frames(1); // a force lasts one step; the speed stays
        EXPECT_NEAR(o.get<Rigidbody>()->velocity().z, c.speed, 1e-3f) << static_cast<int>(c.mode);
        EXPECT_NEAR(o.position().y, 10, 1e-4f);
    }
}

TEST(Rigidbody, ThrownItemFallsForwardAndLands) {
    Scene s;
    s.floor();
    SceneObject& item = crate(s, "item", {0, 1.5f, 0});
    item.get<Rigidbody>()->add_force({0, 0, 250});
    // Three seconds, where the drop of one unit takes less than half of one; the rest is for
    // sliding and coming to rest.
    s.frames(150);
    EXPECT_GT(item.position().z, 1.5f);
    EXPECT_NEAR(item.position().y, 0.5f, 0.05f);
}

TEST(Rigidbody, KinematicFollowsItsObjectUntilItIsLetGo) {
    Scene s;
    s.floor();
    SceneObject& hips = s.world.create("hips");
    hips.set_position({0, 3, 0});
    SceneObject& bone = crate(s, "bone", {0, 3, 0});
    bone.set_parent(&hips);
    Rigidbody& rb = *bone.get<Rigidbody>();
    rb.is_kinematic = true;
    // Long enough for a falling body to drop well below 3, so staying there shows that gravity
    // leaves a kinematic one alone.
    s.frames(20);
    EXPECT_NEAR(bone.position().y, 3, 1e-5f);
    hips.set_position({2, 3, 0}); // carried along by its parent, as an animated bone is
    s.frames(1);
    // The ray goes down at the new x of 2, so it finds the bone only if the physics body moved
    // along and not just the scene object.
    auto hit = s.physics().raycast({2, 10, 0}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object().name, "bone");
    EXPECT_EQ(hit->rigidbody(), &rb);

    rb.is_kinematic = false; // the ragdoll falls
    s.frames(100);
    EXPECT_NEAR(bone.position().y, 0.5f, 0.05f);
    // The bone is still a child of the hips, but once it is let go it moves on its own and does
    // not pull its parent down.
    EXPECT_NEAR(hips.position().y, 3, 1e-5f);
}

// The leg's centre is one unit below the body's and its foot half a unit lower, so standing on the
// floor puts them at 0.5 and 1.5. Neither child has a Rigidbody, which is why the count is one
// body.
TEST(Rigidbody, ChildCollidersArePartsOfTheBody) {
    Scene s;
    s.floor();
    SceneObject& body = s.world.create("body");
    body.set_position({0, 5, 0});
    body.add<Rigidbody>();
    SceneObject& leg = s.box("leg", {0, 4, 0}, {0.5f, 1, 0.5f}, 0, false, &body);
    s.box("seat", {0, 5, 0}, {2, 0.2f, 2}, 0, false, &body);
    s.frames(150);
    EXPECT_NEAR(leg.position().y, 0.5f, 0.05f); // stands on its leg
    EXPECT_NEAR(body.position().y, 1.5f, 0.05f);
    EXPECT_EQ(s.physics().body_count(), 1);
    // At 0.8 the ray is within the seat, which reaches 1 from the middle, and clear of the leg,
    // which reaches 0.25. It must name the child it struck, with the body as that child's root.
    auto hit = s.physics().raycast({0.8f, 10, 0.8f}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object().name, "seat");
    EXPECT_EQ(&hit->root(), &body);
}

// The glass has no Rigidbody and the rock has one, which is enough for both to be told. The rock
// lands after about half a second and then lies there for the rest of the two, so a single event
// shows that lasting contact is not reported again.
TEST(Rigidbody, CollisionsAreReportedOnceToBothSides) {
    Scene s;
    SceneObject& glass = s.box("glass", {0, 0, 0}, {4, 0.1f, 4});
    auto& glass_seen = glass.add<recorder>();
    SceneObject& rock = crate(s, "rock", {0, 2, 0});
    auto& rock_seen = rock.add<recorder>();
    s.frames(100);
    EXPECT_EQ(glass_seen.events, std::vector<std::string>{"hit rock"});
    EXPECT_EQ(rock_seen.events, std::vector<std::string>{"hit glass"});
    ASSERT_EQ(glass_seen.hits.size(), 1u);
    const Collision& c = glass_seen.hits[0];
    EXPECT_EQ(c.rigidbody, rock.get<Rigidbody>());
    EXPECT_EQ(c.self, glass.get<BoxCollider>());
    // The rock falls 1.45 before it touches and arrives at about 5.3 downwards. The sign is
    // negative because the glass's report gives the other side's movement against its own.
    EXPECT_LT(c.relative_velocity.y, -3); // the rock came down on it
    EXPECT_NEAR(c.point.y, 0.05f, 0.1f);

    // Two still colliders never collide, and nothing rests on a trigger.
    Scene quiet;
    // The two boxes overlap by half a unit from the start, but neither has a Rigidbody.
    quiet.box("a", {0, 0, 0}, {1, 1, 1}).add<recorder>();
    quiet.box("b", {0.5f, 0, 0}, {1, 1, 1});
    quiet.frames(10);
    EXPECT_TRUE(quiet.world.find("a")->get<recorder>()->events.empty());
}

// The template itself must stay out of the simulation: the count is two with both copies alive,
// and it has not moved. After 0.2 s, b has risen by about 5 * 0.2 - 0.2 = 0.8, while a has dropped
// by 0.2.
TEST(Rigidbody, CopiesHaveBodiesOfTheirOwn) {
    Scene s;
    s.floor();
    SceneObject& proto = s.world.create_template_object("item");
    proto.add<BoxCollider>();
    proto.add<Rigidbody>();
    SceneObject* a = s.world.instantiate(proto, {0, 5, 0}, Quat::identity());
    SceneObject* b = s.world.instantiate(proto, {3, 10, 0}, Quat::identity());
    b->get<Rigidbody>()->set_velocity({0, 5, 0});
    s.frames(10);
    EXPECT_EQ(s.physics().body_count(), 2);
    EXPECT_LT(a->position().y, 5);
    EXPECT_GT(b->position().y, 10);
    EXPECT_EQ(proto.position(), Vec3{});
    s.world.destroy(a);
    // The body is counted out after the next frame, so one is run before looking.
    s.frames(1);
    EXPECT_EQ(s.physics().body_count(), 1);
}

TEST(Rigidbody, SameFramesGiveTheSameRun) {
    auto run = [] {
        Scene s;
        s.floor();
        std::vector<SceneObject*> crates;
        for (int i = 0; i < 12; ++i) {
            // The crates start 1.1 apart in height, so none touch, and are shifted and turned so
            // that they land unevenly and tumble. Such a pile makes small differences grow, which
            // makes it a good test of repeatability.
            crates.push_back(
                &crate(s, "c" + std::to_string(i), {0.3f * (i % 3), 1.0f + 1.1f * i, 0.2f * (i % 2)}));
            crates.back()->set_euler_angles({0, 17.0f * i, 0});
        }
        s.frames(200);
        std::vector<float> out;
        for (SceneObject* c : crates)
            out.insert(out.end(), {c->position().x, c->position().y, c->position().z});
        return out;
    };
    // Compared without a tolerance: each run builds a new scene, and the positions must be equal
    // to the last bit.
    EXPECT_EQ(run(), run());
}

TEST(Physics, NotANumberIsRefusedAndLogged) {
    Scene s;
    s.floor();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SceneObject& c = crate(s, "crate", {0, 3, 0});
    SceneObject& wall = s.box("wall", {5, 1, 0}, {1, 2, 4});
    SceneObject& hero = s.world.create("hero");
    hero.set_position({-5, 1, 0});
    auto& cc = hero.add<CharacterController>();
    // Lets the bodies be built and the wall take its proper place first, so that there is a last
    // good position to keep.
    s.frames(2);

    c.get<Rigidbody>()->add_force({nan, 0, 0});
    c.get<Rigidbody>()->set_velocity({0, nan, 0});
    wall.set_position({nan, 1, 0});
    EXPECT_EQ(cc.move({nan, 0, 0}), hit_none);
    s.frames(100);
    EXPECT_NEAR(c.position().y, 0.5f, 0.05f); // fell as if nothing was asked
    EXPECT_TRUE(std::isfinite(c.position().x));
    auto hit = s.physics().raycast({0, 1, 0}, {1, 0, 0}, 10, layer_bit(0));
    ASSERT_TRUE(hit); // the wall stays where it last was
    // The wall is one unit thick around x = 5, so its near face is at 4.5.
    EXPECT_NEAR(hit->point.x, 4.5f, 1e-3f);
    // The wall keeps its bad position for all hundred frames, yet it is logged only once.
    EXPECT_EQ(s.world.log().count("wall is placed at a point that is not a number"), 1);
    EXPECT_TRUE(s.world.log().contains("a force that is not a number ignored"));
    EXPECT_TRUE(s.world.log().contains("a velocity that is not a number ignored"));
    EXPECT_TRUE(s.world.log().contains("move by a non-finite displacement ignored"));
    // Questions with such numbers are answered too: a ray finds no hit and a sphere overlaps
    // nothing.
    EXPECT_FALSE(s.physics().raycast({0, 1, 0}, {nan, 0, 0}));
    EXPECT_TRUE(s.physics().overlap_sphere({nan, 0, 0}, 1).empty());
}
