// Ray casts, line tests and sphere overlaps against a small room.
#include "scene.h"

#include <gtest/gtest.h>

using namespace plat;
using namespace phys_test;

namespace {

// A floor on layer 9, a wall on layer 3 at z = 5 (a child of "house"), a trigger on layer 4 and a
// mesh ramp on layer 6 far away.
struct Room : Scene {
    SceneObject* house;
    SceneObject* wall;
    SceneObject* volume;
    SceneObject* ramp;
    Room() {
        // Each object gets its own layer, and the floor and wall their own tags, so that a wrong
        // hit shows up in the name, tag or layer rather than passing by chance.
        floor(9).tag = "terrain";
        house = &world.create("house");
        house->tag = "platform";
        // One unit deep around z = 5, the wall has its near face at z = 4.5. The distances in the
        // tests below are measured against that face.
        wall = &box("wall", {0, 1, 5}, {10, 2, 1}, 3, false, house);
        wall->tag = "Metal";
        volume = &box("volume", {0, 1, -5}, {4, 2, 4}, 4, true);
        ramp = &world.create("ramp");
        ramp->set_position({1000, 0, 0});
        ramp->set_layer(6);
        auto& m = ramp->add<MeshCollider>();
        // The slope rises from y = 0 at z = -5 to y = 5 at z = 5. Both triangles share the
        // diagonal between vertices 1 and 2 and are wound alike, so their normals agree and point
        // upward.
        m.vertices = {{-5, 0, -5}, {-5, 5, 5}, {5, 0, -5}, {5, 5, 5}};
        m.indices = {0, 1, 2, 2, 1, 3};
        // One frame passes with everything placed before a test asks its first question.
        frames(1);
    }
};

} // namespace

TEST(Raycast, HitsTheNearestSurfaceAndTellsWhatItIs) {
    Room room;
    auto hit = room.physics().raycast({0, 1, 0}, {0, 0, 1});
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 4.5f, 1e-3f);
    EXPECT_NEAR(hit->point.z, 4.5f, 1e-3f);
    EXPECT_NEAR(hit->normal.z, -1.0f, 1e-3f);
    EXPECT_EQ(&hit->object(), room.wall);
    EXPECT_EQ(hit->tag(), "Metal");
    EXPECT_EQ(hit->layer(), 3);
    EXPECT_EQ(&hit->root(), room.house);
    EXPECT_EQ(hit->rigidbody(), nullptr);

    auto down = room.physics().raycast({2, 3, 0}, {0, -1, 0});
    ASSERT_TRUE(down);
    EXPECT_EQ(down->tag(), "terrain");
    EXPECT_NEAR(down->point.y, 0.0f, 1e-3f);
    EXPECT_NEAR(down->normal.y, 1.0f, 1e-3f);

    // A ray that starts on a surface does not report it: the wall's face, the floor's top.
    auto along = room.physics().raycast({0, 1, 4.5f}, {0, 0, 1}, 3);
    EXPECT_FALSE(along && &along->object() == room.wall);
    EXPECT_FALSE(room.physics().raycast({2, 0, 0}, {0, -1, 0}, 3));
}

TEST(Raycast, HonoursMasksDistancesAndTriggers) {
    Room room;
    Physics& p = room.physics();
    struct Case {
        const char* what;
        Vec3 from, dir;
        float dist;
        LayerMask mask;
        bool triggers;
        const char* expect; // name of the object hit, or "" for none
    };
    // Distances bracket the wall's face at 4.5: a ray of 4.4 misses and one of 4.6 hits. For the
    // far ramp, a ray at height 2 meets the slope at z = -1, which is 99 units from its start at z
    // = -100, so a limit of 50 falls short. A ray that starts inside a solid does not report that
    // solid but what lies beyond it.
    const Case cases[] = {
        {"wall ahead", {0, 1, 0}, {0, 0, 1}, unlimited, all_layers, false, "wall"},
        {"wall's layer masked out", {0, 1, 0}, {0, 0, 1}, unlimited, ~layer_bit(3), false, ""},
        {"only the wall's layer", {0, 1, 0}, {0, 0, 1}, unlimited, layer_bit(3), false, "wall"},
        {"too short", {0, 1, 0}, {0, 0, 1}, 4.4f, all_layers, false, ""},
        {"just long enough", {0, 1, 0}, {0, 0, 1}, 4.6f, all_layers, false, "wall"},
        {"trigger skipped", {0, 1, 0}, {0, 0, -1}, unlimited, all_layers, false, ""},
        {"trigger asked for", {0, 1, 0}, {0, 0, -1}, unlimited, all_layers, true, "volume"},
        {"floor below the trigger", {0, 5, -5}, {0, -1, 0}, unlimited, all_layers, false, "floor"},
        {"unlimited reaches far", {1000, 2, -100}, {0, 0, 1}, unlimited, layer_bit(6), false, "ramp"},
        {"limited does not", {1000, 2, -100}, {0, 0, 1}, 50, layer_bit(6), false, ""},
        {"no direction", {0, 1, 0}, {0, 0, 0}, unlimited, all_layers, false, ""},
        {"starts inside the wall", {0, 1, 5}, {0, -1, 0}, unlimited, all_layers, false, "floor"},
    };
    for (const Case& c : cases) {
        auto hit = p.raycast(c.from, c.dir, c.dist, c.mask, c.triggers);
        // A miss is turned into an empty string, so one comparison covers hits and misses alike.
        EXPECT_EQ(hit ? hit->object().name : std::string(), c.expect) << c.what;
    }
}

TEST(Raycast, GoesThroughATriggerVolumeToTheWallBehindIt) {
    Room room;
    room.box("back wall", {0, 1, -10}, {10, 2, 1}, 3);
    room.frames(1);
    Physics& p = room.physics();
    auto hit = p.raycast({0, 1, 0}, {0, 0, -1});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object().name, "back wall");
    EXPECT_NEAR(hit->distance, 9.5f, 1e-3f);
    // Asked for, the volume is the nearer hit, also past the wall's layer masked out.
    auto with = p.raycast({0, 1, 0}, {0, 0, -1}, unlimited, all_layers, true);
    ASSERT_TRUE(with);
    EXPECT_EQ(with->object().name, "volume");
    EXPECT_NEAR(with->distance, 3.0f, 1e-3f);
    EXPECT_FALSE(p.raycast({0, 1, 0}, {0, 0, -1}, unlimited, ~layer_bit(4) & ~layer_bit(3), true));
}

TEST(Raycast, MeshTrianglesAndTheDefaultLayers) {
    Room room;
    Physics& p = room.physics();
    // At z = 1 the ray is 6 along from the ramp's low edge, and the slope rises by half of that,
    // which gives the height of 3.
    auto hit = p.raycast({1002, 10, 1}, {0, -1, 0}, unlimited, all_layers);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object().name, "ramp");
    EXPECT_NEAR(hit->point.y, 3.0f, 1e-3f); // the ramp climbs 5 over 10
    EXPECT_GT(hit->normal.y, 0.8f);
    EXPECT_GE(hit->triangle, 0);

    // Layer 2 is left out unless a mask names it.
    room.wall->set_layer(ignore_queries_layer);
    // The layer change takes effect without a frame in between. The same ray is then repeated with
    // an explicit mask, so the mask alone makes the difference.
    EXPECT_FALSE(p.raycast({0, 1, 0}, {0, 0, 1}));
    EXPECT_TRUE(p.raycast({0, 1, 0}, {0, 0, 1}, unlimited, all_layers));
}

TEST(Linecast, StopsAtTheEndPoint) {
    Room room;
    Physics& p = room.physics();
    // The second argument is the end point, not a direction. The distance comes back in world
    // units, 4.5 of the line's 10, and not as a fraction of its length.
    auto through = p.linecast({0, 1, 0}, {0, 1, 10});
    ASSERT_TRUE(through);
    EXPECT_EQ(through->object().name, "wall");
    EXPECT_NEAR(through->distance, 4.5f, 1e-3f);
    EXPECT_FALSE(p.linecast({0, 1, 0}, {0, 1, 4}));
    // A line of no length has no direction and counts as a miss.
    EXPECT_FALSE(p.linecast({0, 1, 0}, {0, 1, 0}));
    EXPECT_FALSE(p.linecast({0, 1, 0}, {0, 1, 10}, layer_bit(9)));
}

TEST(OverlapSphere, FindsWhatTouchesIt) {
    Room room;
    Physics& p = room.physics();
    // The names are compared as whole lists below, so both the set of colliders and the order in
    // which they come back are checked.
    auto names = [&](Vec3 c, float r, LayerMask m, bool t) {
        std::vector<std::string> out;
        for (Collider* col : p.overlap_sphere(c, r, m, t)) out.push_back(col->object().name);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names({0, 1, 3.9f}, 0.5f, all_layers, false), V{}); // 0.1 short of the wall
    EXPECT_EQ(names({0, 1, 4.1f}, 0.5f, all_layers, false), V{"wall"});
    // Lowering the centre to 0.4 makes the sphere of radius 0.5 dip 0.1 into the floor while it
    // still reaches the wall.
    EXPECT_EQ(names({0, 0.4f, 4.1f}, 0.5f, all_layers, false), (V{"floor", "wall"}));
    EXPECT_EQ(names({0, 0.4f, 4.1f}, 0.5f, layer_bit(3), false), V{"wall"});
    EXPECT_EQ(names({0, 1, -5}, 0.5f, all_layers, false), V{});
    EXPECT_EQ(names({0, 1, -5}, 0.5f, all_layers, true), V{"volume"});
    EXPECT_TRUE(p.check_sphere({0, 1, 4.1f}, 0.5f));
    // The sphere's lowest point is at y = 4, above the room's walls and volumes, which end at 2.
    EXPECT_FALSE(p.check_sphere({0, 5, 0}, 1));
}

TEST(Colliders, FollowTheirObjectsAndTheirEnabledFlags) {
    Room room;
    Physics& p = room.physics();
    // The ray starts at z = 0 and runs toward larger z, so -1 can never be a real hit and safely
    // stands for a miss.
    auto ahead = [&] {
        auto hit = p.raycast({0, 1, 0}, {0, 0, 1});
        return hit ? hit->point.z : -1.0f;
    };
    room.house->set_position({0, 0, 2}); // the wall moves with its parent
    // Moving the parent becomes visible to queries through this call, with no frame in between.
    // The wall's centre goes from 5 to 7, its near face to 6.5.
    p.sync_transforms();
    EXPECT_NEAR(ahead(), 6.5f, 1e-3f);

    room.wall->get<BoxCollider>()->set_enabled(false);
    // Neither switching the collider nor deactivating the parent is followed by a frame or a sync,
    // so both must take effect on the very next query.
    EXPECT_EQ(ahead(), -1.0f);
    room.wall->get<BoxCollider>()->set_enabled(true);
    EXPECT_NEAR(ahead(), 6.5f, 1e-3f);
    room.house->set_active(false);
    EXPECT_EQ(ahead(), -1.0f);
    room.house->set_active(true);

    // Scale multiplies the collider's own size: 1 * 3 puts the face at 7 - 1.5 = 5.5. Doubling the
    // size below gives 2 * 3 = 6 units and a face at 7 - 3 = 4.
    room.wall->local_scale = {1, 1, 3}; // three units deep now
    room.frames(1);
    EXPECT_NEAR(ahead(), 5.5f, 1e-3f);
    room.wall->get<BoxCollider>()->size = {10, 2, 2}; // six deep
    room.frames(1);
    EXPECT_NEAR(ahead(), 4.0f, 1e-3f);
}
