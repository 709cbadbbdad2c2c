// A character controller: an upright capsule that moves only when told, sliding along what it meets,
// climbing steps up to step_offset and slopes up to slope_limit.
//
// It is a collider (rays, triggers and moving bodies meet it) but never collides with the colliders
// of its own object or below it (a character's hit boxes and ragdoll bones). When an animation on
// the object or below applies root motion, the displacement goes through move().
#pragma once

#include "platform/anim/root_motion.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"

namespace plat {

class CharacterController final : public Collider, public RootMotionBody {
public:
    float radius = 0.5f;
    float height = 2.0f;       // end to end
    float step_offset = 0.3f;  // tallest step climbed without jumping
    float slope_limit = 45.0f; // degrees: steeper ground is slid down, never stood on
    float skin_width = 0.05f;  // ground this close below counts as touched

    CharacterController() = default;
    // A copy is a new controller that has not moved yet.
    CharacterController(const CharacterController& o)
        : Collider(o), RootMotionBody(o), radius(o.radius), height(o.height), step_offset(o.step_offset),
          slope_limit(o.slope_limit), skin_width(o.skin_width) {}

    void describe(Fields& f) override {
        Collider::describe(f);
        f("radius", radius)("height", height)("step_offset", step_offset)("slope_limit", slope_limit);
        f("skin_width", skin_width);
    }

    // Moves by a displacement in world units; returns ControllerHit flags. Does nothing (and logs)
    // while the controller is disabled.
    int move(Vec3 displacement);
    // The capsule stood on walkable ground at the end of the last move.
    [[nodiscard]] bool is_grounded() const { return grounded_; }
    [[nodiscard]] int collision_flags() const { return flags_; }
    // Of the last move, in units per second of the frame it was made in.
    [[nodiscard]] Vec3 velocity() const { return velocity_; }

    [[nodiscard]] ShapeDesc shape() const override;
    [[nodiscard]] std::array<float, 4> shape_key() const override { return {radius, height, 0, 0}; }

    void move_by_root_motion(Vec3 delta_position, Quat delta_rotation) override;

private:
    friend class CharacterMove;
    bool grounded_ = false;
    int flags_ = hit_none;
    Vec3 velocity_;
};

} // namespace plat
