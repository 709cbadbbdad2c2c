// A joint holds the body on its object to another body at an anchor point: the two may swing apart
// within a cone and twist about the joint's axis within a limit, but the anchor stays shared.
// Ragdoll bones are held to their parent bones this way, so a falling body stays in one piece.
//
// The joint takes hold while both bodies are in the simulation and at least one of them moves; the
// rest pose is the one the bodies have at that moment (a ragdoll's pose at death). Kinematic bones
// ignore it.
#pragma once

#include "platform/core/component.h"
#include "platform/core/fields.h"
#include "platform/core/handle.h"
#include "platform/core/math.h"

#include <cstdint>

namespace plat {

class Rigidbody;

class Joint final : public Component {
public:
    Ref<Rigidbody> connected_body; // the other body; the joint does nothing without one
    Vec3 anchor;                   // in this object's space
    Vec3 axis = Vec3{0, 1, 0};     // twist axis, in this object's space
    float swing_limit = 45;        // degrees, 0..180: how far the axis may tilt from its rest pose
    float twist_limit = 30;        // degrees, 0..180: how far it may turn about the axis, each way

    Joint() = default;
    Joint(const Joint& o)
        : Component(o), connected_body(o.connected_body), anchor(o.anchor), axis(o.axis),
          swing_limit(o.swing_limit), twist_limit(o.twist_limit) {}

    void describe(Fields& f) override;
    void on_enable() override;
    void on_disable() override;
    // Holding its bodies together now.
    [[nodiscard]] bool engaged() const;

private:
    friend class Physics;
    uint32_t id_ = 0;
};

} // namespace plat
