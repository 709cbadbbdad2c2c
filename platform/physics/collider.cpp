/*
 * Turns colliders into shapes for the physics world and into world-space triangles for the
 * walkable mesh. Enabling registers a collider with the physics service and disabling removes it.
 * shape() gives dimensions in object space, while surface() appends to a Surface shared by several
 * callers, so indices are offset by the vertices already there. Boxes of every origin go through
 * the same corner and triangle builders.
 */
#include "platform/physics/collider.h"

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"

#include <cmath>
#include <string>

namespace plat {

PLAT_COMPONENT_IN(plat, Collider)
PLAT_COMPONENT_IN(plat, BoxCollider)
PLAT_COMPONENT_IN(plat, SphereCollider)
PLAT_COMPONENT_IN(plat, CapsuleCollider)
PLAT_COMPONENT_IN(plat, MeshCollider)

namespace {

// Corner i of a box: bit 0 picks +x, bit 1 +y, bit 2 +z.
std::array<Vec3, 8> box_corners(Vec3 centre, Vec3 size, Quat rot) {
    std::array<Vec3, 8> c;
    for (int i = 0; i < 8; ++i) {
        // Corner 5 (binary 101) of a box sized (2, 4, 6) is (1, -2, 3) before rotation, which
        // turns it about the box's own centre.
        const Vec3 s{(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f};
        c[i] = centre + rot.rotate(scale(s, size));
    }
    return c;
}

// Twelve triangles over eight corners, each wound so that its front faces away from the middle.
void box_triangles(const std::array<Vec3, 8>& c, std::vector<Vec3>& verts, std::vector<int>& idx) {
    // Each row walks round the rim of one face, so f[0] to f[2] is a diagonal that splits it in
    // two. The winding of the rows is mixed and settled per triangle below.
    static constexpr int faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                        {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    Vec3 mid;
    for (const Vec3& v : c) mid += v * 0.125f;
    const int base = static_cast<int>(verts.size());
    verts.insert(verts.end(), c.begin(), c.end());
    for (const auto& f : faces) {
        const int tri[2][3] = {{f[0], f[1], f[2]}, {f[0], f[2], f[3]}};
        for (const auto& t : tri) {
            const Vec3 a = c[t[0]], b = c[t[1]], d = c[t[2]];
            const Vec3 n = cross(b - a, d - a);
            // The normal is compared with the direction from the middle to the triangle. For a
            // unit box, 0, 2, 6 lies on the -x face but its normal points to +x, so the dot
            // product is negative and it is stored as 0, 6, 2. Testing the actual corners also
            // keeps mirrored boxes facing out.
            const bool outward = dot(n, (a + b + d) * (1.0f / 3.0f) - mid) >= 0;
            idx.push_back(base + t[0]);
            idx.push_back(base + (outward ? t[1] : t[2]));
            idx.push_back(base + (outward ? t[2] : t[1]));
        }
    }
}

} // namespace

void add_box_surface(Surface& out, Vec3 centre, Vec3 size, Quat rotation) {
    const std::array<Vec3, 8> c = box_corners(centre, size, rotation);
    box_triangles(c, out.vertices, out.indices);
    out.solids.push_back(c);
}

void Collider::on_enable() {
    world().service<Physics>().add(*this);
}

void Collider::on_disable() {
    if (Physics* p = world().find_service<Physics>()) p->remove(*this);
}

Rigidbody* Collider::attached_rigidbody() const {
    // A disabled body does not end the search: the collider then belongs to the next enabled one
    // further up.
    for (SceneObject* o = object_ptr(); o; o = o->parent())
        if (Rigidbody* rb = o->get<Rigidbody>(); rb && rb->in_simulation()) return rb;
    return nullptr;
}

Vec3 Collider::to_world(Vec3 local) const {
    return object().transform_point(local);
}

ShapeDesc BoxCollider::shape() const {
    ShapeDesc d;
    d.kind = ShapeDesc::Kind::box;
    d.size = size;
    return d;
}

void BoxCollider::surface(Surface& out) const {
    std::array<Vec3, 8> c = box_corners(center, size, Quat::identity());
    // Corners are moved to world space before the triangles are wound, so a negative object scale
    // cannot turn the faces inward.
    for (Vec3& v : c) v = to_world(v);
    box_triangles(c, out.vertices, out.indices);
    out.solids.push_back(c);
}

ShapeDesc SphereCollider::shape() const {
    ShapeDesc d;
    d.kind = ShapeDesc::Kind::sphere;
    d.radius = radius;
    return d;
}

ShapeDesc CapsuleCollider::shape() const {
    ShapeDesc d;
    d.kind = ShapeDesc::Kind::capsule;
    d.radius = radius;
    d.height = height;
    d.axis = direction;
    if (direction < 0 || direction > 2) {
        object().world().log().write("capsule collider on " + object().name + ": direction " +
                                     std::to_string(direction) + " is not 0, 1 or 2; using 1 (y)");
        d.axis = 1;
    }
    return d;
}

void MeshCollider::add_box(Vec3 centre, Vec3 size, Quat rotation) {
    boxes.push_back({centre, size, rotation.to_euler()});
    refresh();
}

void MeshCollider::refresh() {
    // Counted even while disabled. Moving a vertex leaves the three sizes in shape_key()
    // unchanged, so only the revision tells the shapes apart.
    ++revision_;
    if (in_simulation()) world().service<Physics>().reshape(*this);
}

// The collider's own vertices come first and keep their indices; each box then adds eight vertices
// and 36 indices.
void MeshCollider::merged(std::vector<Vec3>& v, std::vector<int>& idx) const {
    v = vertices;
    idx.clear();
    idx.reserve(indices.size() + boxes.size() * 36);
    const int nv = static_cast<int>(vertices.size());
    // With 8 indices, 6 are used and the last 2 dropped.
    const size_t whole = indices.size() - indices.size() % 3;
    if (whole != indices.size())
        object().world().log().write("mesh collider on " + object().name + ": " +
                                     std::to_string(indices.size()) +
                                     " indices is not a whole number of triangles; the last " +
                                     std::to_string(indices.size() - whole) + " dropped");
    int bad = 0;
    for (size_t i = 0; i < whole; i += 3) {
        const int a = indices[i], b = indices[i + 1], c = indices[i + 2];
        // Checked against the collider's own vertex count, so a stray index cannot land on a box
        // corner appended later.
        if (a < 0 || b < 0 || c < 0 || a >= nv || b >= nv || c >= nv) {
            ++bad;
            continue;
        }
        idx.insert(idx.end(), {a, b, c});
    }
    if (bad > 0)
        object().world().log().write("mesh collider on " + object().name + ": " + std::to_string(bad) +
                                     " triangles name vertices beyond the " + std::to_string(nv) +
                                     " given; dropped");
    for (const MeshBox& b : boxes) box_triangles(box_corners(b.center, b.size, Quat::euler(b.euler)), v, idx);
}

// The descriptor points into this collider's merged buffers, so it holds only until the next
// shape() call or the collider's end.
ShapeDesc MeshCollider::shape() const {
    merged(merged_vertices_, merged_indices_);
    ShapeDesc d;
    d.kind = ShapeDesc::Kind::mesh;
    d.vertices = &merged_vertices_;
    d.indices = &merged_indices_;
    return d;
}

void MeshCollider::surface(Surface& out) const {
    std::vector<Vec3> v;
    std::vector<int> idx;
    merged(v, idx);
    const int base = static_cast<int>(out.vertices.size());
    for (const Vec3& p : v) out.vertices.push_back(to_world(p));
    for (int i : idx) out.indices.push_back(base + i);
    // merged() already supplied the boxes' triangles; this adds only their solids. Loose triangles
    // give none, as they need not enclose anything.
    for (const MeshBox& b : boxes) {
        std::array<Vec3, 8> c = box_corners(b.center, b.size, Quat::euler(b.euler));
        for (Vec3& p : c) p = to_world(p);
        out.solids.push_back(c);
    }
}

} // namespace plat
