#include "tests/enemies/yard.h"
#include "flow/layers.h"

#include "platform/data/data.h"
#include "platform/nav/nav.h"
#include "platform/physics/character_controller.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

using namespace plat;

Yard::Yard(YardOptions o) : peer_({o.name, o.seed, o.hub}), w(peer_.world()), opt_(std::move(o)) {
    World::Scope scope(w);
    fixture::install_game_data(w);
    const std::string wall = opt_.wall ? R"({"name": "wall", "components": [
        {"type": "MeshCollider", "fields": {"boxes": [{"center": [0, 1.5, 0], "size": [8, 3, 1]}]}}]},)"
                                       : "";
    const std::string level = R"({"objects": [)" + wall + opt_.extra_objects + R"(
        {"name": "ground", "tag": "terrain", "components": [
            {"type": "BoxCollider", "fields": {"size": [60, 1, 60], "center": [0, -0.5, 0]}}]}]})";
    std::string error;
    EXPECT_TRUE(data::load_scene_text(w, level, "scenes/yard.json", HOLDOUT_DATA_DIR, &error)) << error;
    EXPECT_TRUE(w.service<Nav>().bake_scene());
}

void Yard::join() {
    peer_.join("asas");
}

SceneObject& Yard::add_player(Vec3 at, int id, const char* tag) {
    World::Scope scope(w);
    World::Building building(w); // the identity wakes with its id set
    SceneObject& p = w.create("hero " + std::to_string(id));
    p.tag = tag;
    p.set_layer(layers::characters);
    p.set_position(at);
    auto& cc = p.add<CharacterController>();
    cc.radius = 0.35f;
    cc.height = 1.8f;
    cc.center = {0, 0.9f, 0};
    p.add<NetIdentity>().id = id;
    p.add<stats>().health = 100;
    return p;
}

SceneObject& Yard::add_zombie(Vec3 at, const std::string& path) {
    World::Scope scope(w);
    SceneObject* z = net().instantiate(path, at, Quat::identity());
    EXPECT_NE(z, nullptr) << path;
    return *z;
}

void Yard::place(SceneObject& z, Vec3 at) {
    z.get<NavAgent>()->warp(at);
}
