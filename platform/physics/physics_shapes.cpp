// Bullet shapes built from a collider's description at its object's scale: a box, sphere or
// capsule; a triangle mesh for level geometry, or a convex hull when the mesh is a part of a body.
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/detail/physics_impl.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace plat {

using namespace phys;

namespace {

// Drops the signs of a scale or size: an object scaled (-2, 1, 1) gets the same box, sphere or
// capsule as one scaled (2, 1, 1). Mesh vertices are multiplied by the signed scale instead, so
// they do mirror.
Vec3 abs3(Vec3 v) {
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

} // namespace

// Builds the entry's shape for its object's scale (and as a convex hull when part of a body).
void Physics::Impl::build_shape(ColliderEntry& e, Vec3 s) {
    // The shape goes first: a triangle mesh shape reads through e.mesh, which in turn points into
    // the two vectors cleared after it.
    e.shape.reset();
    e.mesh.reset();
    e.mesh_verts.clear();
    e.mesh_tris.clear();
    // Scale and key are noted so that sync() can compare them with the current ones and ask for a
    // new shape.
    e.built_scale = s;
    e.built_as_part = e.body != nullptr;
    e.key = e.c->shape_key();
    e.reshape = false;
    const ShapeDesc d = e.c->shape();
    const Vec3 as = abs3(s);
    switch (d.kind) {
    case ShapeDesc::Kind::none:
        break;
    case ShapeDesc::Kind::box: {
        // Bullet takes half extents: size (2, 1, 0) at scale (3, 1, 1) gives (3, 0.5, 0), and the
        // flat side is then raised to min_extent.
        const Vec3 h = scale(abs3(d.size), as) * 0.5f;
        e.shape = std::make_unique<btBoxShape>(
            btVector3(std::max(h.x, min_extent), std::max(h.y, min_extent), std::max(h.z, min_extent)));
        break;
    }
    case ShapeDesc::Kind::sphere:
        // A sphere cannot stretch, so the largest axis scale sets its radius.
        e.shape = std::make_unique<btSphereShape>(
            std::max(std::fabs(d.radius) * std::max({as.x, as.y, as.z}), min_extent));
        break;
    case ShapeDesc::Kind::capsule: {
        const float along = d.axis == 0 ? as.x : d.axis == 2 ? as.z : as.y;
        const float across = d.axis == 0   ? std::max(as.y, as.z)
                             : d.axis == 2 ? std::max(as.x, as.y)
                                           : std::max(as.x, as.z);
        const float r = std::max(std::fabs(d.radius) * across, min_extent);
        // The height given counts both caps, while Bullet wants only the straight part between
        // their centres. Height 2 with radius 0.5 at scale 1 gives 1; a height under two radii
        // gives 0, which leaves a sphere.
        const float cyl = std::max(std::fabs(d.height) * along - 2 * r, 0.0f);
        if (d.axis == 0)
            e.shape = std::make_unique<btCapsuleShapeX>(r, cyl);
        else if (d.axis == 2)
            e.shape = std::make_unique<btCapsuleShapeZ>(r, cyl);
        else
            e.shape = std::make_unique<btCapsuleShape>(r, cyl);
        break;
    }
    case ShapeDesc::Kind::mesh: {
        if (!d.vertices || !d.indices || d.indices->empty()) {
            w.log().write("mesh collider on " + e.c->object().name +
                          " has no triangles: it collides with nothing");
            break;
        }
        if (e.body) {
            auto hull = std::make_unique<btConvexHullShape>();
            // Passing false puts off the bounds, which are worked out once after the last point.
            for (const Vec3& v : *d.vertices) hull->addPoint(bt(scale(v, s)), false);
            hull->recalcLocalAabb();
            hull->setMargin(0.01f);
            e.shape = std::move(hull);
            break;
        }
        // Bullet reads vertices and indices in place, so the entry keeps scaled copies for as long
        // as the shape lives.
        e.mesh_verts.reserve(d.vertices->size() * 3);
        for (const Vec3& v : *d.vertices) {
            const Vec3 p = scale(v, s);
            e.mesh_verts.insert(e.mesh_verts.end(), {p.x, p.y, p.z});
        }
        e.mesh_tris = *d.indices;
        e.mesh = std::make_unique<btTriangleIndexVertexArray>(
            static_cast<int>(e.mesh_tris.size() / 3), e.mesh_tris.data(), 3 * static_cast<int>(sizeof(int)),
            static_cast<int>(d.vertices->size()), e.mesh_verts.data(),
            3 * static_cast<int>(sizeof(btScalar)));
        auto tm = std::make_unique<btBvhTriangleMeshShape>(e.mesh.get(), true);
        tm->setMargin(0);
        e.shape = std::move(tm);
        break;
    }
    }
}

} // namespace plat
