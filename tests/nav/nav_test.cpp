// The walkable mesh and its agents: nearest points, paths around walls, agents walking them.
#include "platform/core/world.h"
#include "platform/nav/nav.h"
#include "platform/nav/nav_agent.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

using namespace plat;

namespace {

// A 20 x 20 floor (top at y = 0) with a wall along x at z = 0 that leaves a gap at x > 6, and a
// closed 4 x 2 x 4 block at (6, 1, 6).
NavGeometry yard() {
    NavGeometry g;
    add_box_surface(g, {0, -0.5f, 0}, {20, 1, 20});
    add_box_surface(g, {-2, 1.5f, 0}, {16, 3, 1});
    add_box_surface(g, {6, 1, 6}, {4, 2, 4});
    return g;
}

struct Yard {
    World world;
    Nav& nav = world.service<Nav>();
    Yard() { EXPECT_TRUE(nav.bake(yard())); }

    NavAgent& agent(const std::string& name, Vec3 at, float speed = 3.5f) {
        SceneObject& o = world.create(name);
        o.set_position(at);
        auto& a = o.add<NavAgent>();
        a.speed = speed;
        return a;
    }
    void seconds(float s) {
        for (int i = 0; i < static_cast<int>(s * 50); ++i) world.step(0.02f);
    }
};

} // namespace

TEST(NavMesh, NearestWalkablePointWithinTheRadiusOrNone) {
    Yard y;
    EXPECT_GT(y.nav.polygon_count(), 0);
    struct Case {
        const char* what;
        Vec3 p;
        float radius;
        AreaMask mask;
        bool found;
    };
    const Case cases[] = {
        {"just above the floor", {2, 0.5f, -5}, 1, all_areas, true},
        {"high above, radius too short", {2, 5, -5}, 4.5f, all_areas, false},
        {"high above, radius long enough", {2, 5, -5}, 5.5f, all_areas, true},
        {"walkable areas only", {2, 0.5f, -5}, 1, walkable_areas, true},
        {"another area", {2, 0.5f, -5}, 1, 1u << 1, false},
        {"far beyond the floor", {40, 0, 40}, 10, all_areas, false},
        {"inside the closed block", {6, 1, 6}, 0.9f, all_areas, false},
        {"on the block's top", {6, 2.5f, 6}, 0.9f, all_areas, true},
        {"inside the wall", {-2, 1, 0}, 0.45f, all_areas, false},
    };
    for (const Case& c : cases) {
        auto p = y.nav.nearest_point(c.p, c.radius, c.mask);
        EXPECT_EQ(p.has_value(), c.found) << c.what;
        if (p) {
            EXPECT_LE(distance(*p, c.p), c.radius + 1e-3f) << c.what;
        }
    }
    // The nearest, not just any: straight below on the floor.
    auto below = y.nav.nearest_point({2, 3, -5}, 10);
    ASSERT_TRUE(below);
    EXPECT_NEAR(below->x, 2, 0.05f);
    EXPECT_NEAR(below->y, 0, 0.25f);
    EXPECT_NEAR(below->z, -5, 0.05f);
}

TEST(NavMesh, PathsGoThroughTheGap) {
    Yard y;
    std::vector<Vec3> path;
    ASSERT_EQ(y.nav.find_path({-5, 0, -5}, {-5, 0, 5}, path), PathStatus::full);
    ASSERT_GE(path.size(), 3u);
    const float widest =
        std::max_element(path.begin(), path.end(), [](Vec3 a, Vec3 b) { return a.x < b.x; })->x;
    EXPECT_GT(widest, 6.0f);
    EXPECT_NEAR(path.back().z, 5, 0.1f);
}

TEST(NavMesh, APathSaysHowFarItGoesAndFillsTheCallersBuffer) {
    // The yard, and a floor of its own across a gap: reachable to look at, not to walk to.
    NavGeometry g = yard();
    add_box_surface(g, {30, -0.5f, 0}, {6, 1, 6});
    World world;
    Nav& nav = world.service<Nav>();
    ASSERT_TRUE(nav.bake(g));
    struct Case {
        const char* what;
        Vec3 to;
        PathStatus status;
    };
    const Case cases[] = {
        {"across the yard", {-5, 0, 5}, PathStatus::full},
        {"onto the island", {30, 0, 0}, PathStatus::partial},
        {"off the mesh", {60, 0, 60}, PathStatus::none},
    };
    std::vector<Vec3> path{{1, 2, 3}}; // whatever it held goes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nav.find_path({-5, 0, -5}, c.to, path), c.status);
        if (c.status == PathStatus::none) {
            EXPECT_TRUE(path.empty());
            continue;
        }
        ASSERT_FALSE(path.empty());
        EXPECT_NEAR(path.front().x, -5, 0.1f);
        // A partial path stops at the yard's edge, nearest the island.
        if (c.status == PathStatus::partial) {
            EXPECT_GT(path.back().x, 8.5f);
            EXPECT_LT(path.back().x, 10.1f);
        } else {
            EXPECT_NEAR(path.back().x, c.to.x, 0.1f);
            EXPECT_NEAR(path.back().z, c.to.z, 0.1f);
        }
    }
}

TEST(NavAgent, WalksAroundTheWallToItsDestination) {
    Yard y;
    NavAgent& a = y.agent("zombie", {-5, 0, -5});
    EXPECT_TRUE(a.set_destination({-5, 0, 5}));
    float widest = -100;
    bool crossed_wall = false;
    for (int i = 0; i < 500; ++i) {
        y.world.step(0.02f);
        const Vec3 p = a.object().position();
        widest = std::max(widest, p.x);
        if (p.x < 5.5f && std::fabs(p.z) < 0.5f) crossed_wall = true;
        if (i == 25) {
            EXPECT_TRUE(a.has_path());
            EXPECT_GT(a.remaining_distance(), 14);
            EXPECT_NEAR(a.velocity().length(), 3.5f, 0.3f);
            // Turned toward where it walks.
            const Vec3 v = a.velocity();
            EXPECT_GT(dot(a.object().forward(), Vec3(v.x, 0, v.z).normalized()), 0.9f);
        }
    }
    EXPECT_LT(distance(a.object().position(), {-5, 0, 5}), 0.3f);
    EXPECT_LT(a.remaining_distance(), 0.3f);
    EXPECT_GT(widest, 6.0f);
    EXPECT_FALSE(crossed_wall);
}

TEST(NavAgent, WalksAtItsSpeed) {
    for (float speed : {2.0f, 6.0f}) {
        Yard y;
        NavAgent& a = y.agent("a", {-8, 0, -5}, speed);
        a.set_destination({8, 0, -5});
        y.seconds(2);
        // Two seconds at its speed, less what it lost speeding up at 8 units/s².
        EXPECT_NEAR(a.object().position().x, -8 + speed * 2 - speed * speed / 16, 0.3f) << speed;
        EXPECT_NEAR(a.velocity().length(), speed, 0.1f) << speed;
    }
}

TEST(NavAgent, StopsAtItsStoppingDistanceAndWhenTold) {
    Yard y;
    NavAgent& careful = y.agent("careful", {-8, 0, -5});
    careful.stopping_distance = 3;
    careful.set_destination({8, 0, -5});
    y.seconds(6);
    EXPECT_NEAR(careful.object().position().x, 8 - 3, 0.3f);
    EXPECT_LT(careful.velocity().length(), 0.1f);
    // Still wanting the same place (or a place close by), it stays put.
    careful.set_destination({8, 0, -4.5f});
    y.seconds(1);
    EXPECT_NEAR(careful.object().position().x, 8 - 3, 0.3f);
    EXPECT_TRUE(careful.has_path());

    // Stopped agents keep their path but do not move; a reset path stops them for good.
    NavAgent& slow = y.agent("slow", {-8, 0, -2}, 2);
    slow.set_destination({8, 0, -2});
    y.seconds(1);
    slow.is_stopped = true;
    y.seconds(1);
    const Vec3 held = slow.object().position();
    y.seconds(0.5f);
    EXPECT_LT(distance(slow.object().position(), held), 0.01f);
    EXPECT_TRUE(slow.has_path());
    slow.is_stopped = false;
    y.seconds(1);
    EXPECT_GT(slow.object().position().x, held.x + 1);
    slow.reset_path();
    y.seconds(1);
    EXPECT_FALSE(slow.has_path());
    const Vec3 rest = slow.object().position();
    y.seconds(1);
    EXPECT_LT(distance(slow.object().position(), rest), 0.01f);
}

TEST(NavAgent, DisabledAgentsAndWarps) {
    Yard y;
    NavAgent& a = y.agent("z", {-5, 0, -5});
    y.seconds(0.1f);
    EXPECT_TRUE(a.on_mesh());
    a.set_enabled(false);
    EXPECT_FALSE(a.set_destination({5, 0, -5}));
    EXPECT_TRUE(y.world.log().contains("is disabled: destination ignored"));
    y.seconds(1);
    EXPECT_NEAR(a.object().position().x, -5, 1e-4f);

    a.set_enabled(true);
    EXPECT_TRUE(a.set_destination({5, 0, -5}));
    EXPECT_FALSE(a.set_destination({50, 0, 50})); // nowhere near the mesh: the old one stays
    EXPECT_EQ(a.destination(), Vec3(5, 0, -5));
    y.seconds(0.5f);
    a.warp({0, 0, -8});
    y.seconds(0.1f);
    EXPECT_NEAR(a.object().position().z, -8, 0.3f);
    y.seconds(5);
    EXPECT_LT(distance(a.object().position(), {5, 0, -5}), 0.3f);

    // Off the mesh it waits, and says so once.
    NavAgent& lost = y.agent("lost", {50, 0, 50});
    y.seconds(0.5f);
    EXPECT_FALSE(lost.on_mesh());
    EXPECT_EQ(y.world.log().count("agent on lost is not on the walkable mesh"), 1);
}

TEST(NavAgent, EnabledAgainItWalksOnToItsOldDestination) {
    Yard y;
    NavAgent& a = y.agent("z", {-5, 0, -5});
    y.seconds(0.1f);
    ASSERT_TRUE(a.set_destination({5, 0, -5}));
    y.seconds(0.5f);
    a.set_enabled(false);
    y.seconds(0.5f);
    a.set_enabled(true);
    y.seconds(5);
    EXPECT_LT(distance(a.object().position(), {5, 0, -5}), 0.3f);
}

TEST(NavAgent, AgentsPassEachOther) {
    Yard y;
    NavAgent& a = y.agent("a", {-8, 0, -4});
    NavAgent& b = y.agent("b", {8, 0, -4});
    a.set_destination({8, 0, -4});
    b.set_destination({-8, 0, -4});
    float closest = 100;
    for (int i = 0; i < 400; ++i) {
        y.world.step(0.02f);
        closest = std::min(closest, distance(a.object().position(), b.object().position()));
    }
    EXPECT_GT(closest, 0.7f); // two radii of 0.5, a little squeezed at worst
    EXPECT_LT(distance(a.object().position(), {8, 0, -4}), 0.5f);
    EXPECT_LT(distance(b.object().position(), {-8, 0, -4}), 0.5f);
}

TEST(NavMesh, BakedFromTheSceneWhenItLoadsOrWhenFirstNeeded) {
    World world;
    auto box = [&](const char* name, Vec3 at, Vec3 size) -> SceneObject& {
        SceneObject& o = world.create(name);
        o.set_position(at);
        o.add<BoxCollider>().size = size;
        return o;
    };
    box("ground", {0, -0.5f, 0}, {20, 1, 20});
    box("shelf", {5, 5, 5}, {4, 1, 4});
    box("mist", {-5, 5, 5}, {4, 1, 4}).get<BoxCollider>()->is_trigger = true;
    box("crate", {-5, 5, -5}, {4, 1, 4}).add<Rigidbody>().is_kinematic = true;
    SceneObject& floor_mesh = world.create("floor mesh");
    auto& m = floor_mesh.add<MeshCollider>();
    m.vertices = {{30, 0, -5}, {30, 0, 5}, {40, 0, -5}, {40, 0, 5}};
    m.indices = {0, 1, 2, 2, 1, 3}; // fronts up
    SceneObject& ceiling = world.create("ceiling");
    auto& c = ceiling.add<MeshCollider>();
    c.vertices = {{50, 0, -5}, {50, 0, 5}, {60, 0, -5}, {60, 0, 5}};
    c.indices = {0, 2, 1, 2, 3, 1}; // fronts down
    world.step(0.02f);

    Nav& nav = world.service<Nav>();
    EXPECT_FALSE(nav.has_mesh());
    EXPECT_TRUE(nav.nearest_point({0, 0.5f, 0}, 1));
    EXPECT_TRUE(nav.has_mesh());
    EXPECT_TRUE(nav.nearest_point({5, 6, 5}, 0.6f));     // static geometry
    EXPECT_FALSE(nav.nearest_point({-5, 6, 5}, 0.6f));   // triggers are not
    EXPECT_FALSE(nav.nearest_point({-5, 6, -5}, 0.6f));  // nor bodies
    EXPECT_TRUE(nav.nearest_point({35, 0.5f, 0}, 0.6f)); // meshes, by their fronts
    EXPECT_FALSE(nav.nearest_point({55, 0.5f, 0}, 0.6f));
    EXPECT_TRUE(world.log().contains("walkable mesh:"));

    // A new scene bakes anew.
    world.set_scene_loader([](World& w, int) {
        // As large as the built-in level: still baked whole, at once.
        SceneObject& o = w.create("small");
        o.set_position({100, -0.5f, 0});
        o.add<BoxCollider>().size = {84, 1, 84};
        return true;
    });
    world.load_scene_now(0);
    EXPECT_TRUE(nav.has_mesh()); // baked with the scene, before anything asked
    EXPECT_FALSE(nav.baking());
    EXPECT_FALSE(world.service<Nav>().nearest_point({0, 0.5f, 0}, 1));
    EXPECT_TRUE(world.service<Nav>().nearest_point({100, 0.5f, 0}, 1));
}

TEST(NavMesh, BadGeometryIsRefusedWithAReason) {
    World world;
    Nav& nav = world.service<Nav>();
    NavGeometry bad;
    bad.vertices = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    bad.indices = {0, 1, 7};
    EXPECT_FALSE(nav.bake(bad));
    EXPECT_TRUE(world.log().contains("bad indices"));
    NavGeometry huge;
    add_box_surface(huge, {0, 0, 0}, {100000, 1, 100000});
    EXPECT_FALSE(nav.bake(huge));
    EXPECT_TRUE(world.log().contains("bake refused"));
    EXPECT_FALSE(nav.has_mesh());
    EXPECT_FALSE(nav.nearest_point({0, 0, 0}, 10));
}

namespace {

// A 160 x 160 floor, more than one bake should do in a frame, with a wall across it that leaves a
// gap at x > 40; an agent at each far corner and one off the floor.
bool wide_level(World& w, int) {
    auto box = [&](const char* name, Vec3 at, Vec3 size) {
        SceneObject& o = w.create(name);
        o.set_position(at);
        o.add<BoxCollider>().size = size;
    };
    box("ground", {0, -0.5f, 0}, {160, 1, 160});
    box("wall", {-20, 1.5f, 0}, {120, 3, 1});
    for (auto [name, at] : {std::pair{"early", Vec3{-75, 0, -75}}, std::pair{"late", Vec3{75, 0, 75}},
                            std::pair{"lost", Vec3{300, 0, 300}}}) {
        SceneObject& o = w.create(name);
        o.set_position(at);
        auto& a = o.add<NavAgent>();
        a.speed = 8;
        a.acceleration = 40;
    }
    return true;
}

} // namespace

TEST(NavMesh, ALargeLevelBakesOverSeveralFramesAnsweringOnWhatIsBakedMeanwhile) {
    World world;
    Nav& nav = world.service<Nav>();
    world.set_scene_loader(wide_level);
    world.load_scene_now(0);
    ASSERT_TRUE(nav.baking());
    EXPECT_FALSE(nav.has_mesh());
    // Nothing yet, and the query does not bake it all to answer.
    EXPECT_FALSE(nav.nearest_point({-75, 0.5f, -75}, 1));
    EXPECT_TRUE(nav.baking());

    world.step(0.02f);
    NavAgent& early = *world.find("early")->get<NavAgent>();
    NavAgent& late = *world.find("late")->get<NavAgent>();
    EXPECT_TRUE(nav.nearest_point({-75, 0.5f, -75}, 1)); // the first tile
    EXPECT_FALSE(nav.nearest_point({75, 0.5f, 75}, 1));  // the last is still to come
    EXPECT_TRUE(early.on_mesh());
    EXPECT_FALSE(late.on_mesh()); // it waits for its ground
    // A destination on ground still to come is kept, and walked to once it is there.
    EXPECT_TRUE(early.set_destination({-75, 0, -30}));
    std::vector<Vec3> path;
    EXPECT_EQ(nav.find_path({-75, 0, -75}, {-75, 0, -30}, path), PathStatus::none);

    int frames = 1;
    for (; nav.baking() && frames < 1000; ++frames) {
        world.step(0.02f);
        if (nav.baking()) {
            EXPECT_EQ(world.log().count("not on the walkable mesh"), 0) << "frame " << frames;
        }
    }
    EXPECT_GT(frames, 20);
    EXPECT_FALSE(nav.baking());
    EXPECT_TRUE(world.log().contains("tiles"));
    EXPECT_TRUE(late.on_mesh());
    for (int i = 0; i < 300; ++i) world.step(0.02f);
    EXPECT_LT(distance(early.object().position(), {-75, 0, -30}), 0.5f);
    EXPECT_EQ(world.log().count("agent on lost is not on the walkable mesh"), 1);

    // The same answers as the level baked at once in one tile: the tiles meet.
    World whole_world;
    Nav& whole = whole_world.service<Nav>();
    whole_world.set_scene_loader(wide_level);
    whole_world.load_scene_now(0);
    ASSERT_TRUE(whole.bake_scene());
    EXPECT_FALSE(whole.baking());
    EXPECT_FALSE(whole_world.log().contains("tiles"));
    const Vec3 points[] = {{-75, 3, -75},  {0, 0.5f, 10}, {41, 2, 1},
                           {75, 0.5f, 75}, {79, 0, -79},  {0, 5, 95}};
    for (const Vec3& p : points) {
        const auto a = nav.nearest_point(p, 4), b = whole.nearest_point(p, 4);
        ASSERT_EQ(a.has_value(), b.has_value()) << p.x << ", " << p.z;
        if (a) {
            EXPECT_LT(distance(*a, *b), 0.05f) << p.x << ", " << p.z;
        }
    }
    auto length = [](const std::vector<Vec3>& corners) {
        float d = 0;
        for (size_t i = 1; i < corners.size(); ++i) d += distance(corners[i - 1], corners[i]);
        return d;
    };
    std::vector<Vec3> at_once;
    ASSERT_EQ(nav.find_path({-75, 0, -75}, {-75, 0, 75}, path), PathStatus::full);
    ASSERT_EQ(whole.find_path({-75, 0, -75}, {-75, 0, 75}, at_once), PathStatus::full);
    EXPECT_NEAR(length(path), length(at_once), 0.05f * length(at_once)); // no detour
    EXPECT_LT(distance(path.back(), at_once.back()), 0.05f);
    const float widest =
        std::max_element(path.begin(), path.end(), [](Vec3 a, Vec3 b) { return a.x < b.x; })->x;
    EXPECT_GT(widest, 40.0f); // through the gap
}

TEST(NavMesh, ASlicedBakeGivesWayToANewBakeOrSceneAndAnEmptyOneSaysSo) {
    World world;
    Nav& nav = world.service<Nav>();
    NavGeometry wide;
    add_box_surface(wide, {0, -0.5f, 0}, {160, 1, 160});
    ASSERT_TRUE(nav.begin_bake(wide));
    EXPECT_TRUE(nav.baking());
    nav.bake_step();
    EXPECT_TRUE(nav.has_mesh());

    // Replaced halfway by a small bake: done at once, nothing of the old one is left.
    ASSERT_TRUE(nav.begin_bake(yard()));
    EXPECT_FALSE(nav.baking());
    for (int i = 0; i < 5; ++i) nav.bake_step();
    EXPECT_FALSE(nav.nearest_point({-70, 0.5f, -70}, 1));
    EXPECT_TRUE(nav.nearest_point({-5, 0.5f, -5}, 1));

    // A new scene drops a bake that was under way.
    ASSERT_TRUE(nav.begin_bake(wide));
    nav.bake_step();
    world.set_scene_loader([](World&, int) { return true; });
    world.load_scene_now(0);
    EXPECT_FALSE(nav.baking());
    EXPECT_FALSE(nav.has_mesh());

    // Large and nothing walkable (every face down): said when the last tile is done.
    NavGeometry ceiling;
    ceiling.vertices = {{-80, 0, -80}, {-80, 0, 80}, {80, 0, -80}, {80, 0, 80}};
    ceiling.indices = {0, 2, 1, 2, 3, 1};
    ASSERT_TRUE(nav.begin_bake(ceiling));
    for (int i = 0; i < 1000 && nav.baking(); ++i) nav.bake_step();
    EXPECT_FALSE(nav.baking());
    EXPECT_FALSE(nav.has_mesh());
    EXPECT_TRUE(world.log().contains("nothing walkable in 2 triangles"));
}
