// A rigid body: its object moves under gravity, forces and contacts, or (kinematic) follows its
// transform and pushes moving bodies out of the way.
//
// The body's shape is every non-trigger collider on its object and below it (down to the next
// Rigidbody). Its centre of mass is the object's origin. Fields may be changed at any time and are
// picked up at the next step (making a body non-kinematic drops a ragdoll bone, for instance).
#pragma once

#include "platform/core/component.h"
#include "platform/core/fields.h"
#include "platform/core/math.h"

#include <cstdint>

namespace plat {

class Physics;

enum class ForceMode {
    force,           // newtons over the next step
    acceleration,    // as force, ignoring mass
    impulse,         // newton-seconds, at once
    velocity_change, // as impulse, ignoring mass
};

class Rigidbody final : public Component {
public:
    float mass = 1.0f;
    float drag = 0.0f;          // slows the speed by 1 / (1 + drag * dt) every step
    float angular_drag = 0.05f; // the same for turning
    bool use_gravity = true;
    bool is_kinematic = false;
    bool freeze_rotation = false;

    Rigidbody() = default;
    // A copy is a new body at rest: nothing of the physics world is shared.
    Rigidbody(const Rigidbody& o)
        : Component(o), mass(o.mass), drag(o.drag), angular_drag(o.angular_drag), use_gravity(o.use_gravity),
          is_kinematic(o.is_kinematic), freeze_rotation(o.freeze_rotation) {}

    void describe(Fields& f) override {
        f("mass", mass)("drag", drag)("angular_drag", angular_drag)("use_gravity", use_gravity);
        f("is_kinematic", is_kinematic)("freeze_rotation", freeze_rotation);
    }
    void on_enable() override;
    void on_disable() override;

    // Applied at the next step; kinematic bodies ignore forces.
    void add_force(Vec3 force, ForceMode mode = ForceMode::force);
    [[nodiscard]] Vec3 velocity() const;
    void set_velocity(Vec3 v);
    [[nodiscard]] Vec3 angular_velocity() const; // radians per second
    void set_angular_velocity(Vec3 v);
    [[nodiscard]] bool is_sleeping() const;
    void wake_up();
    [[nodiscard]] bool in_simulation() const { return id_ != 0; }

private:
    friend class Physics;
    uint32_t id_ = 0;
    // Waiting for the next step.
    Vec3 force_;        // newtons
    Vec3 dv_;           // metres per second, from impulses and velocity changes
    Vec3 set_velocity_; // set before the body was built
    Vec3 set_angular_;  // set before the body was built
    bool has_velocity_ = false;
    bool has_angular_ = false;
};

} // namespace plat
