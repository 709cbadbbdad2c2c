// Trigger volumes: what passes through is reported entering once and leaving once, to both sides.
#include "scene.h"

#include <gtest/gtest.h>

using namespace plat;
using namespace phys_test;

namespace {

// A trigger box 2 units deep around z = 0, and something that crosses it along z.
struct Gate : Scene {
    // The box reaches from z = -1 to z = 1, and the distances to its face in the tests below count
    // from there.
    SceneObject& gate = box("gate", {0, 1, 0}, {4, 2, 2}, 0, true);
    recorder& seen = gate.add<recorder>();
};

enum class Mover { moved_collider, controller, rigid_body };

// Builds the same runner in three ways, differing only in what moves it. All start at z = -4, in
// line with the gate's middle and well clear of it.
SceneObject& make_mover(Gate& g, Mover kind) {
    SceneObject& o = g.world.create("runner");
    o.set_position({0, 1, -4});
    switch (kind) {
    case Mover::moved_collider:
        o.add<SphereCollider>().radius = 0.4f;
        break;
    case Mover::controller: {
        auto& cc = o.add<CharacterController>();
        cc.radius = 0.4f;
        cc.height = 1.0f;
        break;
    }
    case Mover::rigid_body: {
        o.add<SphereCollider>().radius = 0.4f;
        auto& rb = o.add<Rigidbody>();
        // Without gravity the body keeps its height and stays in line with the gate. A speed of 4
        // over frames of 0.02 gives 0.08 a frame, the same pace as the two movers that the test
        // pushes by hand.
        rb.use_gravity = false;
        rb.set_velocity({0, 0, 4});
        break;
    }
    }
    return o;
}

} // namespace

TEST(Trigger, ReportsEnterAndLeaveOnceAsSomethingPassesThrough) {
    for (Mover kind : {Mover::moved_collider, Mover::controller, Mover::rigid_body}) {
        Gate g;
        SceneObject& runner = make_mover(g, kind);
        // The runner records too, because a crossing has to be reported to both sides.
        auto& own = runner.add<recorder>();
        std::vector<int> inside_frames;
        for (int f = 0; f < 100; ++f) {
            // A rigid body needs no push here: its velocity carries it during the frame. The other
            // two are moved before the frame runs, so the frame sees their new position.
            if (kind == Mover::moved_collider) runner.set_position(runner.position() + Vec3{0, 0, 0.08f});
            if (kind == Mover::controller) runner.get<CharacterController>()->move({0, 0, 0.08f});
            g.frames(1);
            // Remembers the first frame that ends with the runner inside. The emptiness check
            // keeps later frames inside the gate from being added.
            if (!g.seen.events.empty() && g.seen.events.back() == "enter runner" && inside_frames.empty())
                inside_frames.push_back(f);
        }
        const int k = static_cast<int>(kind);
        // Comparing the whole list rules out repeats and a wrong order, not just missing reports.
        // The runner covers 100 * 0.08 = 8 units, from -4 to about 4, so it has left the gate by
        // then.
        EXPECT_EQ(g.seen.events, (std::vector<std::string>{"enter runner", "exit runner"})) << k;
        EXPECT_EQ(own.events, (std::vector<std::string>{"enter gate", "exit gate"})) << k;
        EXPECT_GT(runner.position().z, 2.5f) << k;
        // The sphere touches the gate from z = -1.4: 2.6 units from the start, at 0.08 a frame.
        ASSERT_EQ(inside_frames.size(), 1u) << k;
        // 2.6 / 0.08 is 32.5 frames. The margin of two allows for the different points in a frame
        // at which the three movers change position.
        EXPECT_NEAR(inside_frames[0], 32, 2) << k;
    }
}

TEST(Trigger, ALeaverDisabledOrDestroyedInsideIsReportedGone) {
    Gate g;
    // The balls are a whole unit apart with radii of 0.3, so they touch the gate but not each
    // other.
    SceneObject& a = g.ball("a", {0, 1, 0}, 0.3f);
    SceneObject& b = g.ball("b", {1, 1, 0}, 0.3f);
    g.frames(2);
    EXPECT_EQ(g.seen.count("enter a"), 1);
    EXPECT_EQ(g.seen.count("enter b"), 1);

    a.set_active(false);
    EXPECT_EQ(g.seen.count("exit a"), 1); // at once, while `a` can still be looked at
    g.world.destroy(&b);
    // For a destroyed object the report is only looked for after some frames, unlike the
    // deactivated one above, which is reported within the call.
    g.frames(3);
    EXPECT_EQ(g.seen.count("exit b"), 1);
    a.set_active(true);
    g.frames(2);
    // Coming back while still inside counts as a fresh entry, so the total is five: two entries,
    // two exits and the second entry of `a`.
    EXPECT_EQ(g.seen.count("enter a"), 2);
    EXPECT_EQ(g.seen.count("exit a"), 1);
    EXPECT_EQ(g.seen.events.size(), 5u);

    // A switched-off trigger tells nobody anything more, and the one inside hears it left.
    auto& a_seen = a.add<recorder>();
    // This recorder joins while `a` is already inside, and the frame brings it no late entry: the
    // list checked below holds the exit alone.
    g.frames(1);
    g.gate.get<BoxCollider>()->set_enabled(false);
    EXPECT_EQ(a_seen.events, std::vector<std::string>{"exit gate"});
    g.frames(5);
    // The gate's own recorder still holds the same five events, so switching off the trigger tells
    // only the other side.
    EXPECT_EQ(g.seen.events.size(), 5u);
}

TEST(Trigger, TwoTriggersSeeEachOtherAndNearMissesDoNotCount) {
    Gate g;
    // The radius of 2.5 brings the ball's edge to z = -1.1, and the gate begins at -1. Moving the
    // centre to -3.4 puts the edge at -0.9, an overlap of 0.1.
    SceneObject& aware = g.ball("aware", {0, 1, -3.6f}, 2.5f, 0, true); // 0.1 short of the gate
    g.frames(3);
    EXPECT_TRUE(g.seen.events.empty());
    aware.set_position({0, 1, -3.4f});
    g.frames(1);
    EXPECT_EQ(g.seen.events, std::vector<std::string>{"enter aware"});
}

TEST(Trigger, ACallbackThatSwitchesThingsOffDoesNotTripTheReports) {
    struct closer : Component, TriggerListener {
        // Deactivates the arriving object from inside its own entry report, which changes the set
        // of overlaps while reports are still being handed out.
        void on_trigger_enter(Collider& other) override { other.object().set_active(false); }
    };
    Gate g;
    g.gate.add<closer>();
    SceneObject& a = g.ball("a", {0, 1, 0}, 0.3f);
    SceneObject& b = g.ball("b", {1, 1, 0}, 0.3f);
    g.frames(3);
    EXPECT_FALSE(a.active_self());
    EXPECT_FALSE(b.active_self());
    // Each exit comes directly after its entry, before the next ball is reported. Deactivation
    // thus reports at once even from within a callback, and `b` is not skipped because `a` dropped
    // out.
    EXPECT_EQ(g.seen.events, (std::vector<std::string>{"enter a", "exit a", "enter b", "exit b"}));
}

TEST(Trigger, VolumesOverTriangleGround) {
    // A bumpy 20 x 20 mesh floor at y = 0 (two triangles a cell), and volumes lowered onto it.
    struct Case {
        const char* what;
        ShapeDesc::Kind kind;
        float size; // radius, or half height of a box
    };
    // The ball of radius 30 is wider than the whole mesh, so the test also covers a volume whose
    // bounds take in every triangle while only its lowest part touches.
    const Case cases[] = {
        {"small ball", ShapeDesc::Kind::sphere, 0.5f},
        {"ball bigger than the floor", ShapeDesc::Kind::sphere, 30},
        {"box", ShapeDesc::Kind::box, 0.5f},
        {"capsule", ShapeDesc::Kind::capsule, 0.5f},
    };
    for (const Case& c : cases) {
        Scene s;
        SceneObject& ground = s.world.create("ground");
        auto& mesh = ground.add<MeshCollider>();
        // Eleven vertices a side, 2 units apart, run from -10 to 10 and enclose ten by ten cells.
        for (int z = 0; z <= 10; ++z)
            for (int x = 0; x <= 10; ++x) mesh.vertices.push_back({x * 2.0f - 10, 0, z * 2.0f - 10});
        for (int z = 0; z < 10; ++z)
            for (int x = 0; x < 10; ++x) {
                // A row holds 11 vertices, so adding 11 moves one row on in z. The first cell
                // gives a = 0, b = 1, cc = 11, d = 12 and the triangles (0, 11, 1) and (1, 11,
                // 12), both facing up and sharing the edge from b to cc.
                const int a = z * 11 + x, b = a + 1, cc = a + 11, d = cc + 1;
                mesh.indices.insert(mesh.indices.end(), {a, cc, b, b, cc, d});
            }
        SceneObject& v = s.world.create("volume");
        Collider* col = nullptr;
        if (c.kind == ShapeDesc::Kind::sphere) {
            auto& sp = v.add<SphereCollider>();
            sp.radius = c.size;
            col = &sp;
        } else if (c.kind == ShapeDesc::Kind::box) {
            auto& b = v.add<BoxCollider>();
            b.size = {1, 2 * c.size, 1};
            col = &b;
        } else {
            auto& cap = v.add<CapsuleCollider>();
            cap.radius = 0.3f;
            // The full height is twice the size, as for the box, so all the shapes end exactly
            // c.size below their origin and the same heights suit each.
            cap.height = 2 * c.size;
            col = &cap;
        }
        col->is_trigger = true;
        auto& seen = v.add<recorder>();
        v.set_position({1.3f, c.size + 0.05f, 0.7f}); // just clear of the ground
        s.frames(3);
        EXPECT_TRUE(seen.events.empty()) << c.what;
        // Now the lowest point is 0.05 under the surface. Since 1.3 + 0.7 = 2, the centre lies
        // right over the diagonal shared by its cell's two triangles, so the volume touches both
        // and must still report the ground once.
        v.set_position({1.3f, c.size - 0.05f, 0.7f});
        s.frames(3);
        EXPECT_EQ(seen.events, std::vector<std::string>{"enter ground"}) << c.what;
        v.set_position({1.3f, c.size + 0.5f, 0.7f});
        s.frames(1);
        EXPECT_EQ(seen.count("exit ground"), 1) << c.what;
    }
}

TEST(Trigger, VolumesOfOneCharacterDoNotReportEachOther) {
    Scene s;
    SceneObject& zombie = s.world.create("zombie");
    // Reach, hitbox and body overlap one another and share the zombie as parent. Two are triggers
    // and one is solid, so both kinds of pairing within a character have to stay silent.
    SceneObject& reach = s.box("reach", {0, 1, 0.5f}, {1, 1, 1}, 0, true, &zombie);
    recorder& reached = reach.add<recorder>();
    SceneObject& hitbox = s.box("hitbox", {0, 1, 0}, {0.6f, 1.8f, 0.6f}, 19, true, &zombie);
    recorder& hit = hitbox.add<recorder>();
    s.box("body", {0, 1, 0}, {0.5f, 1.6f, 0.5f}, 0, false, &zombie);
    // This ball has no parent and spans z from 0.5 to 1.1. It is inside the reach, which ends at z
    // = 1, but clear of the hitbox, which ends at 0.3, so only the reach may report it.
    SceneObject& other = s.ball("other", {0, 1, 0.8f}, 0.3f, 0, true);
    s.frames(3);
    EXPECT_EQ(reached.events, std::vector<std::string>{"enter other"});
    EXPECT_TRUE(hit.events.empty());
    other.set_position({0, 1, 3});
    s.frames(1);
    EXPECT_EQ(reached.events, (std::vector<std::string>{"enter other", "exit other"}));
}

TEST(Trigger, LayersSwitchedApartInTheMatrixReportNothing) {
    Gate g; // the gate is on layer 0
    SceneObject& apart = g.ball("apart", {0, 1, 0}, 0.3f, 5);
    SceneObject& near = g.ball("near", {1, 1, 0}, 0.3f, 6);
    Physics& p = g.physics();
    p.set_layers_touch(0, 5, false);
    EXPECT_FALSE(p.layers_touch(5, 0)) << "the matrix is symmetric";
    EXPECT_TRUE(p.layers_touch(0, 6));
    g.frames(3);
    EXPECT_EQ(g.seen.events, std::vector<std::string>{"enter near"});

    // Switched on again, the pair is found where it stands; apart again, it is reported gone.
    p.set_layers_touch(5, 0, true);
    g.frames(1);
    EXPECT_EQ(g.seen.count("enter apart"), 1);
    p.set_layers_touch(0, 6, false);
    g.frames(1);
    EXPECT_EQ(g.seen.count("exit near"), 1);
    p.reset_layers();
    g.frames(1);
    EXPECT_EQ(g.seen.events,
              (std::vector<std::string>{"enter near", "enter apart", "exit near", "enter near"}));
    near.set_position({1, 1, 10});
    apart.set_position({0, 1, -10});
    g.frames(1);
    EXPECT_EQ(g.seen.count("exit near"), 2);
    EXPECT_EQ(g.seen.count("exit apart"), 1);
}
