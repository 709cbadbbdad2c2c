// Small physics scenes for the tests: a world, boxes and balls placed by name.
#pragma once

#include "platform/core/world.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"

#include <string>
#include <vector>

namespace phys_test {

using namespace plat;

// Writes down every trigger and collision report its object gets.
class recorder : public Component, public TriggerListener, public CollisionListener {
public:
    std::vector<std::string> events; // "enter other", "exit other", "hit other"
    std::vector<Collision> hits;
    void on_trigger_enter(Collider& other) override { events.push_back("enter " + other.object().name); }
    void on_trigger_exit(Collider& other) override { events.push_back("exit " + other.object().name); }
    void on_collision(const Collision& c) override {
        events.push_back("hit " + c.object().name);
        hits.push_back(c);
    }
    [[nodiscard]] int count(const std::string& e) const {
        int n = 0;
        for (const auto& x : events) n += x == e;
        return n;
    }
};

struct Scene {
    World world;

    Physics& physics() { return world.service<Physics>(); }

    SceneObject& box(const std::string& name, Vec3 pos, Vec3 size, int layer = 0, bool trigger = false,
                     SceneObject* parent = nullptr) {
        SceneObject& o = world.create(name, parent);
        o.set_position(pos);
        o.set_layer(layer);
        auto& c = o.add<BoxCollider>();
        c.size = size;
        c.is_trigger = trigger;
        return o;
    }
    SceneObject& ball(const std::string& name, Vec3 pos, float radius, int layer = 0, bool trigger = false) {
        SceneObject& o = world.create(name);
        o.set_position(pos);
        o.set_layer(layer);
        auto& c = o.add<SphereCollider>();
        c.radius = radius;
        c.is_trigger = trigger;
        return o;
    }
    // A 40 x 40 floor whose top is at y = 0.
    SceneObject& floor(int layer = 0) { return box("floor", {0, -0.5f, 0}, {40, 1, 40}, layer); }

    void frames(int n, float dt = 0.02f) {
        for (int i = 0; i < n; ++i) world.step(dt);
    }
};

} // namespace phys_test
