// A small level written as data: ground, a mesh of boxes, a crate that falls, a zombie that walks.
#include "platform/core/world.h"
#include "platform/data/data.h"
#include "platform/nav/nav.h"
#include "platform/nav/nav_agent.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(Level, CollidersBodiesAndAgentsFromData) {
    World world;
    std::string error;
    ASSERT_TRUE(data::load_scene_text(world, R"({"objects": [
        {"name": "ground", "tag": "terrain", "components": [
            {"type": "BoxCollider", "fields": {"size": [30, 1, 30], "center": [0, -0.5, 0]}}]},
        {"name": "walls", "layer": 9, "components": [
            {"type": "MeshCollider", "fields": {"boxes": [
                {"center": [-3, 1.5, 0], "size": [16, 3, 1]},
                {"center": [8, 1.5, 6], "size": [1, 3, 4], "euler": [0, 45, 0]}]}}]},
        {"name": "crate", "position": [3, 6, -3], "components": [
            {"type": "BoxCollider"},
            {"type": "Rigidbody", "fields": {"mass": 4, "drag": 0.1}}]},
        {"name": "zombie", "position": [-5, 0, -5], "components": [
            {"type": "CharacterController", "fields": {"radius": 0.4, "height": 1.8, "center": [0, 0.9, 0],
                                                        "step_offset": 0.3, "slope_limit": 50}},
            {"type": "NavAgent", "fields": {"speed": 4, "acceleration": 20, "stopping_distance": 0.5}}]},
        {"name": "mist", "position": [9, 1, -9], "components": [
            {"type": "SphereCollider", "fields": {"radius": 2, "is_trigger": true}}]}
    ]})",
                                      "scenes/test.json", ".", &error))
        << error;
    world.step(0.02f);
    Physics& physics = world.service<Physics>();
    // The ray starts at z = -5 and runs along +z. The wall is 1 thick around z = 0, so its near
    // face is at -0.5, a distance of 4.5.
    auto hit = physics.raycast({-3, 1, -5}, {0, 0, 1});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object().name, "walls");
    EXPECT_EQ(hit->layer(), 9);
    // A triangle index shows that the boxes listed in the data were turned into mesh triangles.
    EXPECT_GE(hit->triangle, 0);
    EXPECT_NEAR(hit->distance, 4.5f, 1e-3f);
    // The ray goes from y = 5 down to 1.5. It enters the sphere, whose top is at 3, but ends above
    // the ground, so nothing else could be hit.
    EXPECT_FALSE(physics.raycast({9, 5, -9}, {0, -1, 0}, 3.5f)); // the mist is a trigger

    NavAgent& zombie = *world.find("zombie")->get<NavAgent>();
    ASSERT_TRUE(zombie.set_destination({-5, 0, 5})); // the other side of the wall
    // 400 steps of 0.02 s are 8 seconds, time for up to 32 units at speed 4, which covers the way
    // round an end of the wall.
    for (int i = 0; i < 400; ++i) world.step(0.02f);
    // The bound leaves room for the stopping distance of 0.5.
    EXPECT_LT(distance(world.find("zombie")->position(), {-5, 0, 5}), 0.8f);
    // At rest the crate's centre is half its height above the ground's top at y = 0.
    EXPECT_NEAR(world.find("crate")->position().y, 0.5f, 0.05f);
    // Nothing walkable inside the walls, nor in the mist.
    EXPECT_FALSE(world.service<Nav>().nearest_point({-3, 1.5f, 0}, 0.4f));
    // A trigger takes no part in the walkable mesh, so the floor below the mist is still found.
    EXPECT_TRUE(world.service<Nav>().nearest_point({9, 0.5f, -9}, 1));
}
