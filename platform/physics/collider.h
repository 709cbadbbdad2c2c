// Colliders: the shapes of scene objects in the physics world.
//
// A collider follows its object's world transform (position, rotation and scale) and takes part in
// the simulation while it is enabled and its object is active. A collider on an object with a
// Rigidbody, or below one (with no nearer Rigidbody), is a part of that body; any other collider
// stays where its object puts it. Triggers never push anything: they report what enters and leaves.
//
// Shape fields may be changed at run time and are picked up at the next step; a mesh collider's
// triangles after refresh(). Changing is_trigger also takes effect at the next step.
#pragma once

#include "platform/core/component.h"
#include "platform/core/fields.h"
#include "platform/core/math.h"

#include <array>
#include <cstdint>
#include <vector>

namespace plat {

class Rigidbody;
class Physics;

// What a collider asks the physics world to build.
struct ShapeDesc {
    enum class Kind { none, box, sphere, capsule, mesh };
    Kind kind = Kind::none;
    Vec3 size;                                   // box: full size
    float radius = 0;                            // sphere, capsule
    float height = 0;                            // capsule: end to end, caps included
    int axis = 1;                                // capsule: 0 x, 1 y, 2 z
    const std::vector<Vec3>* vertices = nullptr; // mesh, object space
    const std::vector<int>* indices = nullptr;   // mesh: three per triangle
};

// Triangles of a collider's surface in world space, for baking the walkable mesh. `solids` are
// closed boxes (eight corners each) whose inside nothing can stand in.
struct Surface {
    std::vector<Vec3> vertices;
    std::vector<int> indices;
    std::vector<std::array<Vec3, 8>> solids;
};
// Appends a closed box: twelve triangles facing out, and the box as a solid.
void add_box_surface(Surface& out, Vec3 centre, Vec3 size, Quat rotation = Quat::identity());

class Collider : public Component {
public:
    bool is_trigger = false;
    Vec3 center; // of the shape, in the object's space

    Collider() = default;
    // A copy is a new collider: it gets its own place in the physics world when enabled.
    Collider(const Collider& o) : Component(o), is_trigger(o.is_trigger), center(o.center) {}

    void describe(Fields& f) override {
        f("is_trigger", is_trigger);
        f("center", center);
    }
    void on_enable() override;
    void on_disable() override;

    [[nodiscard]] virtual ShapeDesc shape() const = 0;
    // Numbers that change when the shape must be rebuilt (polled every step).
    [[nodiscard]] virtual std::array<float, 4> shape_key() const = 0;
    // This collider's surface, appended in world space. Round shapes add nothing.
    virtual void surface(Surface& /*out*/) const {}

    // The enabled body this collider is a part of, if any (this object's, or the nearest parent's).
    [[nodiscard]] Rigidbody* attached_rigidbody() const;
    // In the physics world now (enabled and active).
    [[nodiscard]] bool in_simulation() const { return id_ != 0; }

protected:
    // The object's world transform applied to a point of the shape's space.
    [[nodiscard]] Vec3 to_world(Vec3 local) const;

private:
    friend class Physics;
    uint32_t id_ = 0; // physics world entry while in the simulation; never copied
};

class BoxCollider final : public Collider {
public:
    Vec3 size = Vec3::one();

    void describe(Fields& f) override {
        Collider::describe(f);
        f("size", size);
    }
    [[nodiscard]] ShapeDesc shape() const override;
    [[nodiscard]] std::array<float, 4> shape_key() const override { return {size.x, size.y, size.z, 0}; }
    void surface(Surface& out) const override;
};

class SphereCollider final : public Collider {
public:
    float radius = 0.5f;

    void describe(Fields& f) override {
        Collider::describe(f);
        f("radius", radius);
    }
    [[nodiscard]] ShapeDesc shape() const override;
    [[nodiscard]] std::array<float, 4> shape_key() const override { return {radius, 0, 0, 0}; }
};

class CapsuleCollider final : public Collider {
public:
    float radius = 0.5f;
    float height = 2.0f; // end to end
    int direction = 1;   // axis: 0 x, 1 y, 2 z

    void describe(Fields& f) override {
        Collider::describe(f);
        f("radius", radius)("height", height)("direction", direction);
    }
    [[nodiscard]] ShapeDesc shape() const override;
    [[nodiscard]] std::array<float, 4> shape_key() const override {
        return {radius, height, static_cast<float>(direction), 0};
    }
};

// A box for the mesh builder and for level data: a centre, a full size and Euler angles in degrees.
struct MeshBox {
    Vec3 center;
    Vec3 size = Vec3::one();
    Vec3 euler;
    void describe(Fields& f) {
        f("center", center);
        f("size", size);
        f("euler", euler);
    }
};

// Triangles, for level geometry. Front faces are wound clockwise seen from the front (the cross
// product of the first two edges points out of the front); collisions and rays hit both sides, the
// walkable mesh only grows on fronts that face up. A mesh on a moving body collides as its convex hull.
class MeshCollider final : public Collider {
public:
    std::vector<Vec3> vertices; // object space
    std::vector<int> indices;   // three per triangle
    std::vector<MeshBox> boxes; // closed boxes added to the triangles above

    MeshCollider() = default;
    MeshCollider(const MeshCollider& o)
        : Collider(o), vertices(o.vertices), indices(o.indices), boxes(o.boxes) {}

    void describe(Fields& f) override {
        Collider::describe(f);
        f("vertices", vertices)("indices", indices)("boxes", boxes);
    }
    // Adds a closed box to `boxes`.
    void add_box(Vec3 centre, Vec3 size, Quat rotation = Quat::identity());
    // Call after changing the triangles of an enabled collider.
    void refresh();

    [[nodiscard]] ShapeDesc shape() const override;
    [[nodiscard]] std::array<float, 4> shape_key() const override {
        return {static_cast<float>(vertices.size()), static_cast<float>(indices.size()),
                static_cast<float>(boxes.size()), static_cast<float>(revision_)};
    }
    void surface(Surface& out) const override;

private:
    // The triangles with the boxes merged in; rebuilt when the fields change.
    void merged(std::vector<Vec3>& v, std::vector<int>& i) const;
    mutable std::vector<Vec3> merged_vertices_;
    mutable std::vector<int> merged_indices_;
    int revision_ = 0;
};

} // namespace plat
