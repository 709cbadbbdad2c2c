// The physics of one world: colliders, trigger volumes, rigid bodies, character controllers and the
// queries the game asks (ray cast, line test, sphere overlap).
//
// The simulation steps in the world's fixed steps (World::clock().fixed_dt). Each step:
//   1. colliders, kinematic bodies and controllers take their scene objects' transforms;
//   2. the simulation advances one fixed step;
//   3. moving bodies write their transforms back to their scene objects, parents first;
//   4. trigger enter/leave and collision reports go to the components of both objects.
// A trigger pair is reported once when it starts touching and once when it stops, including when
// one side is disabled or destroyed (then only the side that stays is told). Collisions are
// reported once when a contact begins, for pairs where one side is a moving (non-kinematic) body.
// Two colliders that both stay still are never reported to each other.
//
// Queries see colliders where the last step or the last query of this frame placed them; call
// sync_transforms() after moving objects if a query in the same frame must see the move.
#pragma once

#include "platform/core/math.h"
#include "platform/core/service.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class Collider;
class Rigidbody;
class CharacterController;
class Joint;
class SceneObject;

// One bit per scene-object layer (0..31).
using LayerMask = uint32_t;
inline constexpr LayerMask all_layers = 0xffffffffu;
// Layer 2 holds volumes that queries skip unless a mask names it.
inline constexpr int ignore_queries_layer = 2;
inline constexpr LayerMask default_layers = ~(1u << ignore_queries_layer);
[[nodiscard]] constexpr LayerMask layer_bit(int layer) {
    return layer >= 0 && layer < 32 ? 1u << layer : 0u;
}
// A ray with no end.
inline constexpr float unlimited = std::numeric_limits<float>::infinity();

// What a ray or line test met. The pointers stay valid until the end of the frame at least.
struct RayHit {
    Vec3 point;
    Vec3 normal; // of the surface, facing the ray's origin
    float distance = 0;
    Collider* collider = nullptr;
    int triangle = -1; // the mesh triangle, for a mesh collider

    [[nodiscard]] SceneObject& object() const;
    [[nodiscard]] const std::string& tag() const;
    [[nodiscard]] int layer() const;
    [[nodiscard]] SceneObject& root() const;
    [[nodiscard]] Rigidbody* rigidbody() const; // the body the collider belongs to, if any
};

// A contact that began this step, as one of the two objects sees it.
struct Collision {
    Collider* collider = nullptr;   // the other object's collider
    Collider* self = nullptr;       // this object's collider that was touched
    Rigidbody* rigidbody = nullptr; // the other collider's body, if it has one
    Vec3 point;                     // a contact point, world space
    Vec3 normal;                    // from the other collider toward this one
    Vec3 relative_velocity;         // of the other side, as seen from this one
    float impulse = 0;              // what the solver applied in this step

    [[nodiscard]] SceneObject& object() const; // the other collider's object
};

// Flags of a character controller's move: what the capsule touched on the way.
enum ControllerHit : int { hit_none = 0, hit_sides = 1, hit_above = 2, hit_below = 4 };

class Physics final : public Service {
public:
    explicit Physics(World& w);
    ~Physics() override;

    [[nodiscard]] Vec3 gravity() const;
    void set_gravity(Vec3 g);

    // The nearest hit along a ray from `origin` in `direction` up to `max_distance` (unlimited by
    // default). Rays that start inside a collider do not see it. Triggers only when asked.
    [[nodiscard]] std::optional<RayHit> raycast(Vec3 origin, Vec3 direction, float max_distance = unlimited,
                                                LayerMask mask = default_layers,
                                                bool include_triggers = false);
    // The first hit on the segment from `from` to `to`.
    [[nodiscard]] std::optional<RayHit> linecast(Vec3 from, Vec3 to, LayerMask mask = default_layers,
                                                 bool include_triggers = false);
    // Every collider touching a sphere, in the order they were enabled.
    [[nodiscard]] std::vector<Collider*>
    overlap_sphere(Vec3 centre, float radius, LayerMask mask = default_layers, bool include_triggers = false);
    [[nodiscard]] bool check_sphere(Vec3 centre, float radius, LayerMask mask = default_layers,
                                    bool include_triggers = false);

    // Which layers may touch: trigger reports and contacts of moving bodies happen only between
    // layers that may (checked before any shape is tested). Every layer touches every other until
    // the game or the level data says otherwise; the matrix stays symmetric. Layers outside 0..31
    // are ignored.
    void set_layers_touch(int a, int b, bool touch);
    [[nodiscard]] bool layers_touch(int a, int b) const;
    // Every layer touches every other again.
    void reset_layers();

    // Places every collider where its scene object now is (done before each step and before the
    // first query of a frame).
    void sync_transforms();

    // Colliders and bodies in the simulation; for tests and benchmarks.
    [[nodiscard]] int collider_count() const;
    [[nodiscard]] int body_count() const;

private:
    // The components' side: they join and leave the simulation and ask after their bodies.
    friend class Collider;
    friend class Rigidbody;
    friend class Joint;
    friend class MeshCollider;
    friend class CharacterMove; // platform/physics/character_move.h
    void add(Collider& c);
    void remove(Collider& c);
    void reshape(Collider& c); // its shape data changed
    void add(Rigidbody& b);
    void remove(Rigidbody& b);
    [[nodiscard]] Vec3 velocity(const Rigidbody& b) const;
    void set_velocity(Rigidbody& b, Vec3 v);
    [[nodiscard]] Vec3 angular_velocity(const Rigidbody& b) const;
    void set_angular_velocity(Rigidbody& b, Vec3 v);
    void add(Joint& j);
    void remove(Joint& j);
    [[nodiscard]] bool engaged(const Joint& j) const;
    [[nodiscard]] bool sleeping(const Rigidbody& b) const;
    void wake(Rigidbody& b);

    void fixed_step(float dt) override;
    void scene_unloaded() override;

    struct Impl; // platform/physics/detail/physics_impl.h
    std::unique_ptr<Impl> impl_;
};

} // namespace plat
