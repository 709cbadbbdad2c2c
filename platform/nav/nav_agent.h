// A path-finding agent: moves its object over the walkable mesh toward a destination at its speed,
// turning to face where it goes and steering around other agents.
//
// While disabled (or its object inactive) it is off the mesh and keeps only its settings and its
// destination, which it walks on to once enabled again.
// Moving the object by hand (warp) puts the agent where the object now is. Settings may be changed
// at any time (speed every frame from root motion, for instance).
#pragma once

#include "platform/core/component.h"
#include "platform/core/fields.h"
#include "platform/core/math.h"

#include <cstdint>

namespace plat {

class SceneObject;

class NavAgent final : public Component {
public:
    float speed = 3.5f;           // units per second at most
    float acceleration = 8.0f;    // units per second squared
    float angular_speed = 120.0f; // degrees per second of turning toward the way it goes
    float stopping_distance = 0;  // stops this far (along the path) from the destination
    float radius = 0.5f;
    float height = 2.0f;
    int area_mask = -1;          // areas it may walk: bit 0 is walkable ground
    bool is_stopped = false;     // keeps its path but does not move
    bool update_position = true; // moves its object
    bool update_rotation = true; // turns its object
    bool avoid_others = true;

    NavAgent() = default;
    // A copy is a new agent with no destination.
    NavAgent(const NavAgent& o)
        : Component(o), speed(o.speed), acceleration(o.acceleration), angular_speed(o.angular_speed),
          stopping_distance(o.stopping_distance), radius(o.radius), height(o.height), area_mask(o.area_mask),
          is_stopped(o.is_stopped), update_position(o.update_position), update_rotation(o.update_rotation),
          avoid_others(o.avoid_others) {}

    void describe(Fields& f) override {
        f("speed", speed)("acceleration", acceleration)("angular_speed", angular_speed);
        f("stopping_distance", stopping_distance)("radius", radius)("height", height);
        f("area_mask", area_mask)("is_stopped", is_stopped)("update_position", update_position);
        f("update_rotation", update_rotation)("avoid_others", avoid_others);
    }
    void on_enable() override;
    void on_disable() override;

    // Walk to a point (snapped to the mesh). False, and the old destination kept, when there is no
    // walkable ground near it. Before the mesh is baked the point is kept and tried then.
    bool set_destination(Vec3 p);
    bool set_destination(const SceneObject& target);
    // Forget the destination and stop where it is.
    void reset_path();
    // Puts the object (and the agent) at a point at once.
    void warp(Vec3 p);

    [[nodiscard]] bool in_simulation() const { return id_ != 0; } // enabled and known to the mesh
    [[nodiscard]] bool on_mesh() const;
    [[nodiscard]] bool has_destination() const { return has_destination_; }
    [[nodiscard]] Vec3 destination() const { return destination_; }
    [[nodiscard]] bool has_path() const;
    [[nodiscard]] bool path_pending() const;
    // Along the path to the destination; 0 with no destination.
    [[nodiscard]] float remaining_distance() const;
    [[nodiscard]] Vec3 velocity() const;

private:
    friend class Nav;
    uint32_t id_ = 0;
    Vec3 destination_;
    bool has_destination_ = false;
};

} // namespace plat
