// Whether two placed shapes touch, yes or no, for trigger pairs: plain geometry for spheres,
// capsules and boxes, GJK for other convex shapes, and a walk over the triangles under a mesh.
#include "platform/physics/detail/physics_impl.h"

#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

namespace plat::phys {

namespace {

// Whether two convex shapes touch: GJK on their cores, then their margins.
bool convex_touch(const btConvexShape& a, const btTransform& ta, const btConvexShape& b,
                  const btTransform& tb) {
    btGjkEpaSolver2::sResults r;
    const bool apart = btGjkEpaSolver2::Distance(&a, ta, &b, tb, tb.getOrigin() - ta.getOrigin(), r);
    return !apart || r.distance <= a.getMargin() + b.getMargin();
}

btVector3 closest_on_segment(const btVector3& p, const btVector3& a, const btVector3& b) {
    const btVector3 ab = b - a;
    const btScalar len2 = ab.length2();
    if (len2 <= 0) return a;
    return a + ab * btClamped((p - a).dot(ab) / len2, btScalar(0), btScalar(1));
}

// The point of a triangle nearest to p (regions of the triangle, one after the other).
btVector3 closest_on_triangle(const btVector3& p, const btVector3& a, const btVector3& b,
                              const btVector3& c) {
    const btVector3 ab = b - a, ac = c - a, ap = p - a;
    const btScalar d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const btVector3 bp = p - b;
    const btScalar d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const btScalar vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const btVector3 cp = p - c;
    const btScalar d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const btScalar vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const btScalar va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const btScalar denom = 1 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// A sphere against a shape, without GJK where the answer is plain geometry.
bool sphere_touch(const btVector3& c, btScalar r, const btCollisionShape& s, const btTransform& t) {
    switch (s.getShapeType()) {
    case SPHERE_SHAPE_PROXYTYPE: {
        const btScalar rr = r + static_cast<const btSphereShape&>(s).getRadius();
        return (t.getOrigin() - c).length2() <= rr * rr;
    }
    case CAPSULE_SHAPE_PROXYTYPE: {
        const auto& cap = static_cast<const btCapsuleShape&>(s);
        btVector3 half(0, 0, 0);
        half[cap.getUpAxis()] = cap.getHalfHeight();
        const btVector3 q = closest_on_segment(c, t * -half, t * half);
        const btScalar rr = r + cap.getRadius();
        return (q - c).length2() <= rr * rr;
    }
    case BOX_SHAPE_PROXYTYPE: {
        const btVector3 h = static_cast<const btBoxShape&>(s).getHalfExtentsWithMargin();
        const btVector3 l = t.invXform(c);
        const btVector3 q(btClamped(l.x(), -h.x(), h.x()), btClamped(l.y(), -h.y(), h.y()),
                          btClamped(l.z(), -h.z(), h.z()));
        return (q - l).length2() <= r * r;
    }
    default: {
        btSphereShape sphere(r);
        return s.isConvex() && convex_touch(sphere, btTransform(btQuaternion::getIdentity(), c),
                                            static_cast<const btConvexShape&>(s), t);
    }
    }
}

// Whether any triangle under a convex shape touches it, in the mesh's own space.
class TouchesTriangle final : public btTriangleCallback {
public:
    TouchesTriangle(const btConvexShape& shape, const btTransform& at) : shape_(shape), at_(at) {}
    void processTriangle(btVector3* t, int, int) override {
        if (hit) return;
        if (shape_.getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
            const btScalar r = static_cast<const btSphereShape&>(shape_).getRadius();
            hit =
                (closest_on_triangle(at_.getOrigin(), t[0], t[1], t[2]) - at_.getOrigin()).length2() <= r * r;
            return;
        }
        btTriangleShape tri(t[0], t[1], t[2]);
        tri.setMargin(0);
        hit = convex_touch(shape_, at_, tri, btTransform::getIdentity());
    }
    bool hit = false;

private:
    const btConvexShape& shape_;
    btTransform at_;
};

bool mesh_touch(const btCollisionShape& convex, const btTransform& tc, const btCollisionShape& mesh,
                const btTransform& tm) {
    if (!convex.isConvex()) return false; // two meshes never meet
    const btTransform at = tm.inverse() * tc;
    const auto& triangles = static_cast<const btConcaveShape&>(mesh);
    TouchesTriangle cb(static_cast<const btConvexShape&>(convex), at);
    if (convex.getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
        // A big volume over ground: the triangles near its middle answer first, and any triangle
        // in a cube of half the radius is inside the sphere.
        const btScalar r = static_cast<const btSphereShape&>(convex).getRadius();
        for (const btScalar part : {btScalar(0.125), btScalar(0.5)}) {
            const btVector3 h(r * part, r * part, r * part);
            triangles.processAllTriangles(&cb, at.getOrigin() - h, at.getOrigin() + h);
            if (cb.hit) return true;
        }
    }
    btVector3 lo, hi;
    convex.getAabb(at, lo, hi);
    triangles.processAllTriangles(&cb, lo, hi);
    return cb.hit;
}

} // namespace

// Two placed shapes touch (distance zero or less).
bool shapes_touch(const btCollisionShape& a, const btTransform& ta, const btCollisionShape& b,
                  const btTransform& tb) {
    if (a.isConcave()) return mesh_touch(b, tb, a, ta);
    if (b.isConcave()) return mesh_touch(a, ta, b, tb);
    if (a.getShapeType() == SPHERE_SHAPE_PROXYTYPE)
        return sphere_touch(ta.getOrigin(), static_cast<const btSphereShape&>(a).getRadius(), b, tb);
    if (b.getShapeType() == SPHERE_SHAPE_PROXYTYPE)
        return sphere_touch(tb.getOrigin(), static_cast<const btSphereShape&>(b).getRadius(), a, ta);
    if (!a.isConvex() || !b.isConvex()) return false;
    return convex_touch(static_cast<const btConvexShape&>(a), ta, static_cast<const btConvexShape&>(b), tb);
}

} // namespace plat::phys
