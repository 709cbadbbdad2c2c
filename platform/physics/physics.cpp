// The physics world on Bullet.
//
// Every collider that is not a part of a body has its own collision object, placed from its scene
// object before each step. A Rigidbody is one Bullet rigid body whose compound shape holds its parts.
// Collision objects carry a Node (collider entry or body entry) in their user pointer.
//
// Who meets whom:
//   - the broadphase keeps a pair only when a trigger or a moving body takes part (level geometry,
//     kinematic bones and controllers are never paired among themselves);
//   - Bullet's narrowphase runs a pair of a moving body with something solid that does not belong
//     to the same root object (a ragdoll does not fight itself); its contact manifolds give the
//     collision reports (a contact at a distance of zero or less: Bullet keeps near misses too);
//   - trigger pairs are tested by us after each step, shape against shape, yes or no: contact
//     generation with penetration depths (or with every triangle under a big volume) is wasted on
//     a trigger;
//   - colliders that stayed put for a while sleep; two sleepers are not tested again, so whatever
//     they reported last stands until one of them moves or leaves.
#include "platform/physics/physics.h"

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"

#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace plat {

namespace {

constexpr int sleep_after_steps = 25; // a collider still for this long stops being re-tested
constexpr float contact_gap = 0.01f;  // kept between a controller's capsule and what it touches
constexpr float min_extent = 0.001f;
constexpr int max_depth = 64;

btVector3 bt(Vec3 v) {
    return {v.x, v.y, v.z};
}
btQuaternion bt(Quat q) {
    return {q.x, q.y, q.z, q.w};
}
Vec3 from_bt(const btVector3& v) {
    return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
}
Quat from_bt(const btQuaternion& q) {
    return {static_cast<float>(q.x()), static_cast<float>(q.y()), static_cast<float>(q.z()),
            static_cast<float>(q.w())};
}
Vec3 abs3(Vec3 v) {
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}
bool finite3(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

struct Pose {
    Vec3 pos;
    Quat rot;
    Vec3 scale = Vec3::one();
    uintptr_t chain = 0; // changes when the object's line of parents does
};

// The world transform of an object in one walk up its parents.
Pose world_pose(const SceneObject& o) {
    const SceneObject* chain[max_depth];
    int n = 0;
    uintptr_t sig = 1469598103934665603ull & UINTPTR_MAX;
    for (const SceneObject* p = &o; p; p = p->parent()) {
        if (n == max_depth) {
            Pose deep{o.position(), o.rotation(), o.lossy_scale(), sig};
            return deep;
        }
        chain[n++] = p;
        sig = (sig ^ reinterpret_cast<uintptr_t>(p)) * 1099511628211ull;
    }
    Pose w{chain[n - 1]->local_position, chain[n - 1]->local_rotation, chain[n - 1]->local_scale, sig};
    for (int i = n - 2; i >= 0; --i) {
        const SceneObject* c = chain[i];
        w.pos = w.pos + w.rot.rotate(scale(c->local_position, w.scale));
        w.rot = w.rot * c->local_rotation;
        w.scale = scale(w.scale, c->local_scale);
    }
    return w;
}

bool finite_pose(const Pose& p) {
    return finite3(p.pos) && finite3(p.scale) && std::isfinite(p.rot.x) && std::isfinite(p.rot.y) &&
           std::isfinite(p.rot.z) && std::isfinite(p.rot.w);
}

int depth_of(const SceneObject& o) {
    int d = 0;
    for (const SceneObject* p = o.parent(); p; p = p->parent()) ++d;
    return d;
}

uint64_t pair_key(uint32_t a, uint32_t b) {
    if (a > b) std::swap(a, b);
    return (static_cast<uint64_t>(a) << 32) | b;
}
uint32_t key_first(uint64_t k) {
    return static_cast<uint32_t>(k >> 32);
}
uint32_t key_second(uint64_t k) {
    return static_cast<uint32_t>(k & 0xffffffffu);
}

struct BodyEntry;

struct Node {
    bool is_body = false;
    uint32_t id = 0;
};

struct ColliderEntry : Node {
    Collider* c = nullptr;
    bool controller = false;
    bool trigger = false;
    std::array<float, 4> key{};
    Vec3 built_scale = Vec3::one();
    bool built_as_part = false;
    std::vector<btScalar> mesh_verts;
    std::vector<int> mesh_tris;
    std::unique_ptr<btTriangleIndexVertexArray> mesh;
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btCollisionObject> object; // when not a part of a body
    BodyEntry* body = nullptr;
    int part = -1;
    Pose pose;       // this sync's
    Vec3 placed_pos; // what the collision object was last given
    Quat placed_rot;
    bool placed = false;
    int still = 0;
    uintptr_t chain = 0;
    bool moved_once = false; // a controller that ended a move where it is now
    bool bad_pose = false;   // said once that its object's transform is not a number
    bool resolve = true;     // find which body it belongs to
    bool reshape = true;     // rebuild the shape
};

struct BodyEntry : Node {
    Rigidbody* rb = nullptr;
    std::vector<ColliderEntry*> parts;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btEmptyShape> empty;
    std::unique_ptr<btRigidBody> body;
    bool kinematic = false;
    bool gravity = true;
    bool freeze = false;
    float mass = 1;
    float drag = -1;
    float angular_drag = -1;
    Pose pose;
    bool bad_pose = false;
    btVector3 lin_before{0, 0, 0}; // velocities at the start of the step, for impact reports
    btVector3 ang_before{0, 0, 0};
    Vec3 written_pos; // the object's pose as last read or written
    Quat written_rot;
    bool rebuild = true;
};

const Node* node_of(const btCollisionObject* o) {
    return o ? static_cast<const Node*>(o->getUserPointer()) : nullptr;
}

bool is_moving_body(const Node* n) {
    return n && n->is_body && !static_cast<const BodyEntry*>(n)->kinematic;
}

bool is_trigger_node(const Node* n) {
    return n && !n->is_body && static_cast<const ColliderEntry*>(n)->trigger;
}

SceneObject* object_of(const Node* n) {
    if (!n) return nullptr;
    if (n->is_body) return static_cast<const BodyEntry*>(n)->rb->object_ptr();
    return static_cast<const ColliderEntry*>(n)->c->object_ptr();
}

// The collider behind a collision object and, for a body, the index of its compound child.
ColliderEntry* collider_of(const Node* n, int index) {
    if (!n) return nullptr;
    if (!n->is_body) return const_cast<ColliderEntry*>(static_cast<const ColliderEntry*>(n));
    const auto* b = static_cast<const BodyEntry*>(n);
    if (index >= 0 && index < static_cast<int>(b->parts.size())) return b->parts[index];
    return b->parts.size() == 1 ? b->parts[0] : nullptr;
}

// Pairs worth keeping: a trigger's (we test those ourselves) and a moving body's (Bullet's contacts).
// A kinematic body that starts moving, or a collider that becomes a trigger, is added anew.
class PairFilter final : public btOverlapFilterCallback {
public:
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const Node* a = node_of(static_cast<const btCollisionObject*>(p0->m_clientObject));
        const Node* b = node_of(static_cast<const btCollisionObject*>(p1->m_clientObject));
        if (!a || !b) return false;
        return is_trigger_node(a) || is_trigger_node(b) || is_moving_body(a) || is_moving_body(b);
    }
};

class Dispatcher final : public btCollisionDispatcher {
public:
    using btCollisionDispatcher::btCollisionDispatcher;
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
        const Node* na = node_of(a);
        const Node* nb = node_of(b);
        if (!na || !nb) return false;
        if (is_trigger_node(na) || is_trigger_node(nb)) return false; // see Impl::touching_triggers
        if (!is_moving_body(na) && !is_moving_body(nb)) return false;
        if (object_of(na)->root() == object_of(nb)->root()) return false;
        return btCollisionDispatcher::needsCollision(a, b);
    }
};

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

// Accepts a collider for a query.
bool query_accepts(const ColliderEntry* e, LayerMask mask, bool triggers) {
    if (!e || !e->c) return false;
    if (e->trigger && !triggers) return false;
    return (layer_bit(e->c->object().layer()) & mask) != 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------

struct Physics::Impl {
    World& w;
    btDefaultCollisionConfiguration config;
    Dispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld dyn{&dispatcher, &broadphase, &solver, &config};
    PairFilter filter;

    uint32_t next_id = 1;
    std::vector<std::unique_ptr<ColliderEntry>> colliders; // in the order they were enabled
    std::vector<std::unique_ptr<BodyEntry>> bodies;
    std::unordered_map<uint32_t, ColliderEntry*> collider_by_id;
    std::unordered_map<uint32_t, BodyEntry*> body_by_id;
    bool resolve_pending = false;
    long synced_frame = -1;
    float fixed_dt = 0.02f;

    std::set<uint64_t> triggers; // pairs reported entered and not yet left
    std::set<uint64_t> contacts; // colliding pairs reported

    explicit Impl(World& world) : w(world) {
        // Characters' bones move a few centimetres every step: a fatter box saves re-pairing them
        // at every one. Bullet keeps this margin for the whole process; set it once, before any
        // world of any thread uses it.
        static std::once_flag margin_set;
        std::call_once(margin_set, [] { gDbvtMargin = 0.5f; });
        broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
        dyn.setForceUpdateAllAabbs(false);
        dyn.setGravity(btVector3(0, -9.81f, 0));
    }

    ~Impl() { clear(); }

    void clear() {
        for (auto& b : bodies)
            if (b->body) dyn.removeRigidBody(b->body.get());
        // The components are gone by now (scene unload, world teardown): only our side is left.
        for (auto& e : colliders)
            if (e->object) dyn.removeCollisionObject(e->object.get());
        bodies.clear();
        colliders.clear();
        collider_by_id.clear();
        body_by_id.clear();
        triggers.clear();
        contacts.clear();
    }

    ColliderEntry* find(const Collider& c) const {
        auto it = collider_by_id.find(c.id_);
        return it == collider_by_id.end() ? nullptr : it->second;
    }
    BodyEntry* find(const Rigidbody& b) const {
        auto it = body_by_id.find(b.id_);
        return it == body_by_id.end() ? nullptr : it->second;
    }
    ColliderEntry* collider(uint32_t id) const {
        auto it = collider_by_id.find(id);
        return it == collider_by_id.end() ? nullptr : it->second;
    }

    // --- shapes -------------------------------------------------------------------------------

    // Builds the entry's shape for its object's scale (and as a convex hull when part of a body).
    void build_shape(ColliderEntry& e, Vec3 s) {
        e.shape.reset();
        e.mesh.reset();
        e.mesh_verts.clear();
        e.mesh_tris.clear();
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
            const Vec3 h = scale(abs3(d.size), as) * 0.5f;
            e.shape = std::make_unique<btBoxShape>(
                btVector3(std::max(h.x, min_extent), std::max(h.y, min_extent), std::max(h.z, min_extent)));
            break;
        }
        case ShapeDesc::Kind::sphere:
            e.shape = std::make_unique<btSphereShape>(
                std::max(std::fabs(d.radius) * std::max({as.x, as.y, as.z}), min_extent));
            break;
        case ShapeDesc::Kind::capsule: {
            const float along = d.axis == 0 ? as.x : d.axis == 2 ? as.z : as.y;
            const float across = d.axis == 0   ? std::max(as.y, as.z)
                                 : d.axis == 2 ? std::max(as.x, as.y)
                                               : std::max(as.x, as.z);
            const float r = std::max(std::fabs(d.radius) * across, min_extent);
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
                for (const Vec3& v : *d.vertices) hull->addPoint(bt(scale(v, s)), false);
                hull->recalcLocalAabb();
                hull->setMargin(0.01f);
                e.shape = std::move(hull);
                break;
            }
            e.mesh_verts.reserve(d.vertices->size() * 3);
            for (const Vec3& v : *d.vertices) {
                const Vec3 p = scale(v, s);
                e.mesh_verts.insert(e.mesh_verts.end(), {p.x, p.y, p.z});
            }
            e.mesh_tris = *d.indices;
            e.mesh = std::make_unique<btTriangleIndexVertexArray>(
                static_cast<int>(e.mesh_tris.size() / 3), e.mesh_tris.data(),
                3 * static_cast<int>(sizeof(int)), static_cast<int>(d.vertices->size()), e.mesh_verts.data(),
                3 * static_cast<int>(sizeof(btScalar)));
            auto tm = std::make_unique<btBvhTriangleMeshShape>(e.mesh.get(), true);
            tm->setMargin(0);
            e.shape = std::move(tm);
            break;
        }
        }
    }

    btTransform collider_transform(const ColliderEntry& e, const Pose& p) const {
        const Vec3 at = p.pos + p.rot.rotate(scale(e.c->center, p.scale));
        return btTransform(e.controller ? btQuaternion::getIdentity() : bt(p.rot), bt(at));
    }

    // --- standalone collision objects ----------------------------------------------------------

    void make_object(ColliderEntry& e) {
        if (!e.shape) return;
        auto o = std::make_unique<btCollisionObject>();
        o->setCollisionShape(e.shape.get());
        o->setUserPointer(static_cast<Node*>(&e));
        int flags =
            e.controller ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
        if (e.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        o->setCollisionFlags(flags);
        o->setWorldTransform(collider_transform(e, e.pose));
        e.placed_pos = e.pose.pos;
        e.placed_rot = e.pose.rot;
        e.placed = true;
        e.still = 0;
        o->setActivationState(ACTIVE_TAG);
        const int group = static_cast<int>(layer_bit(e.c->object().layer()));
        dyn.addCollisionObject(o.get(), group, -1);
        e.object = std::move(o);
    }

    void drop_object(ColliderEntry& e) {
        if (!e.object) return;
        dyn.removeCollisionObject(e.object.get());
        e.object.reset();
    }

    // --- bodies --------------------------------------------------------------------------------

    btTransform part_transform(const BodyEntry& b, const ColliderEntry& e) const {
        const Quat inv = b.pose.rot.inverse();
        const Vec3 at = e.pose.pos + e.pose.rot.rotate(scale(e.c->center, e.pose.scale));
        return btTransform(bt(inv * e.pose.rot), bt(inv.rotate(at - b.pose.pos)));
    }

    void rebuild_body(BodyEntry& b) {
        Rigidbody& rb = *b.rb;
        btVector3 lin(0, 0, 0), ang(0, 0, 0);
        const bool keep_velocity = b.body && !b.kinematic;
        if (b.body) {
            lin = b.body->getLinearVelocity();
            ang = b.body->getAngularVelocity();
            dyn.removeRigidBody(b.body.get());
            b.body.reset();
        }
        b.compound.reset();
        b.empty.reset();
        b.rebuild = false;
        b.kinematic = rb.is_kinematic;
        b.gravity = rb.use_gravity;
        b.freeze = rb.freeze_rotation;
        b.mass = rb.mass;
        b.pose = checked_pose(rb.object(), b.pose, b.bad_pose);

        b.parts.clear();
        for (auto& e : colliders)
            if (e->body == &b) {
                e->pose = checked_pose(e->c->object(), e->pose, e->bad_pose);
                if (e->reshape || !e->built_as_part || !(e->built_scale == e->pose.scale))
                    build_shape(*e, e->pose.scale);
                e->part = -1;
                if (e->shape) {
                    e->part = static_cast<int>(b.parts.size());
                    b.parts.push_back(e.get());
                }
            }
        btCollisionShape* shape = nullptr;
        if (b.parts.empty()) {
            b.empty = std::make_unique<btEmptyShape>();
            shape = b.empty.get();
        } else {
            b.compound = std::make_unique<btCompoundShape>(true, static_cast<int>(b.parts.size()));
            for (ColliderEntry* e : b.parts) b.compound->addChildShape(part_transform(b, *e), e->shape.get());
            shape = b.compound.get();
        }

        float mass = 0;
        btVector3 inertia(0, 0, 0);
        if (!b.kinematic) {
            mass = rb.mass;
            if (!(mass > 0) || !std::isfinite(mass)) {
                w.log().write("rigid body on " + rb.object().name + ": mass " + std::to_string(rb.mass) +
                              " is not above 0; using 0.001");
                mass = 0.001f;
            }
            if (b.compound)
                b.compound->calculateLocalInertia(mass, inertia);
            else
                inertia = btVector3(1, 1, 1) * (0.4f * mass * 0.25f);
            if (b.freeze) inertia = btVector3(0, 0, 0);
        }
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform = btTransform(bt(b.pose.rot), bt(b.pose.pos));
        info.m_friction = 0.6f;
        info.m_restitution = 0;
        auto body = std::make_unique<btRigidBody>(info);
        body->setUserPointer(static_cast<Node*>(&b));
        if (b.kinematic) {
            body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        } else {
            if (!b.gravity) body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            if (b.freeze) body->setAngularFactor(0);
        }
        set_damping(b, *body);
        const int group = static_cast<int>(layer_bit(rb.object().layer()));
        dyn.addRigidBody(body.get(), group, -1);
        if (!b.kinematic) {
            if (!b.gravity) body->setGravity(btVector3(0, 0, 0));
            if (keep_velocity) {
                body->setLinearVelocity(lin);
                body->setAngularVelocity(b.freeze ? btVector3(0, 0, 0) : ang);
            }
        }
        body->activate(true);
        b.written_pos = b.pose.pos;
        b.written_rot = b.pose.rot;
        b.body = std::move(body);
    }

    void set_damping(BodyEntry& b, btRigidBody& body) {
        // Per step the speed is divided by (1 + drag * dt); Bullet keeps (1 - d)^dt of it per second.
        const float dt = fixed_dt > 0 ? fixed_dt : 0.02f;
        auto damping = [dt](float drag) {
            if (!(drag > 0)) return 0.0f;
            const float per_step = 1.0f / (1.0f + drag * dt);
            return std::clamp(1.0f - std::pow(per_step, 1.0f / dt), 0.0f, 1.0f);
        };
        b.drag = b.rb->drag;
        b.angular_drag = b.rb->angular_drag;
        body.setDamping(damping(b.drag), damping(b.angular_drag));
    }

    // --- keeping up with the scene -------------------------------------------------------------

    BodyEntry* body_for(const ColliderEntry& e) const {
        if (e.controller || e.trigger) return nullptr;
        for (SceneObject* o = e.c->object_ptr(); o; o = o->parent())
            if (Rigidbody* rb = o->get<Rigidbody>(); rb && rb->in_simulation()) return find(*rb);
        return nullptr;
    }

    // The object's pose, or the last good one (and a log line, once) when the game made it NaN.
    Pose checked_pose(const SceneObject& o, const Pose& last, bool& warned) {
        const Pose p = world_pose(o);
        if (finite_pose(p)) {
            warned = false;
            return p;
        }
        if (!warned)
            w.log().write("physics: " + o.name +
                          " is placed at a point that is not a number; left where it was");
        warned = true;
        Pose kept = last;
        kept.chain = p.chain;
        return kept;
    }

    void sync(bool before_step) {
        // Look at what changed: the bodies' settings; shapes, trigger flags, parents, scale.
        for (auto& bp : bodies) {
            BodyEntry& b = *bp;
            const Rigidbody& rb = *b.rb;
            if (rb.is_kinematic != b.kinematic || rb.use_gravity != b.gravity ||
                rb.freeze_rotation != b.freeze || rb.mass != b.mass)
                b.rebuild = true;
            b.pose = checked_pose(rb.object(), b.pose, b.bad_pose);
        }
        for (auto& ep : colliders) {
            ColliderEntry& e = *ep;
            // A part on its body's own object stands where the body does (a bone, typically).
            e.pose = e.body && e.body->rb->object_ptr() == e.c->object_ptr()
                         ? e.body->pose
                         : checked_pose(e.c->object(), e.pose, e.bad_pose);
            if (e.pose.chain != e.chain) {
                e.chain = e.pose.chain;
                e.resolve = true;
            }
            if (!e.controller && e.c->is_trigger != e.trigger) {
                e.trigger = e.c->is_trigger;
                e.resolve = true;
                e.reshape = true;
            }
            if (e.key != e.c->shape_key() || !(e.built_scale == e.pose.scale)) e.reshape = true;
            if (e.resolve) resolve_pending = true;
        }
        if (resolve_pending) resolve();

        for (auto& ep : colliders) {
            ColliderEntry& e = *ep;
            if (e.body) {
                if (e.reshape) e.body->rebuild = true;
                continue;
            }
            if (e.reshape) {
                // A new shape needs a new collision object: pairs and caches hold the old one.
                drop_object(e);
                build_shape(e, e.pose.scale);
                make_object(e);
                continue;
            }
            if (!e.object) continue;
            if (e.placed && e.pose.pos == e.placed_pos && e.pose.rot == e.placed_rot) {
                if (++e.still == sleep_after_steps) e.object->setActivationState(ISLAND_SLEEPING);
                continue;
            }
            place(e);
        }
        for (auto& bp : bodies) {
            BodyEntry& b = *bp;
            if (b.rebuild || !b.body) {
                rebuild_body(b);
                continue;
            }
            if (b.rb->drag != b.drag || b.rb->angular_drag != b.angular_drag) set_damping(b, *b.body);
            const bool moved = !(b.pose.pos == b.written_pos && b.pose.rot == b.written_rot);
            if (moved) {
                // Kinematic bodies follow their objects; a moving body was put somewhere by the game.
                const btTransform t(bt(b.pose.rot), bt(b.pose.pos));
                b.body->setWorldTransform(t);
                if (!b.kinematic) b.body->setInterpolationWorldTransform(t);
                b.body->activate(true);
                b.written_pos = b.pose.pos;
                b.written_rot = b.pose.rot;
            }
            bool parts_moved = false;
            for (ColliderEntry* e : b.parts) {
                const btTransform t = part_transform(b, *e);
                if (!(b.compound->getChildTransform(e->part) == t)) {
                    b.compound->updateChildTransform(e->part, t, false);
                    parts_moved = true;
                }
            }
            if (parts_moved) {
                b.compound->recalculateLocalAabb();
                b.body->activate(true);
            }
            if (moved || parts_moved) dyn.updateSingleAabb(b.body.get());
        }
        if (before_step) apply_pending();
        synced_frame = w.clock().frame;
    }

    void place(ColliderEntry& e) {
        e.object->setWorldTransform(collider_transform(e, e.pose));
        e.placed_pos = e.pose.pos;
        e.placed_rot = e.pose.rot;
        e.placed = true;
        e.still = 0;
        if (!e.controller && !(e.object->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT))
            e.object->setCollisionFlags(
                (e.object->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                btCollisionObject::CF_KINEMATIC_OBJECT);
        e.object->setActivationState(ACTIVE_TAG);
        dyn.updateSingleAabb(e.object.get());
    }

    // Which body each collider belongs to; builds and rebuilds what that changes.
    void resolve() {
        resolve_pending = false;
        for (auto& ep : colliders) {
            ColliderEntry& e = *ep;
            if (!e.resolve) continue;
            e.resolve = false;
            BodyEntry* b = body_for(e);
            if (b != e.body) {
                if (e.body) e.body->rebuild = true;
                if (b) b->rebuild = true;
                drop_object(e);
                e.body = b;
                e.part = -1;
                e.reshape = true;
            }
            if (!e.body && !e.object) {
                build_shape(e, e.pose.scale);
                make_object(e);
            }
        }
        for (auto& b : bodies)
            if (b->rebuild) rebuild_body(*b);
    }

    void apply_pending() {
        for (auto& bp : bodies) {
            BodyEntry& b = *bp;
            Rigidbody& rb = *b.rb;
            if (!b.body || b.kinematic) {
                rb.force_ = rb.dv_ = Vec3{};
                rb.has_velocity_ = rb.has_angular_ = false;
                continue;
            }
            bool wake = false;
            if (rb.has_velocity_) {
                b.body->setLinearVelocity(bt(rb.set_velocity_));
                rb.has_velocity_ = false;
                wake = true;
            }
            if (rb.has_angular_) {
                b.body->setAngularVelocity(b.freeze ? btVector3(0, 0, 0) : bt(rb.set_angular_));
                rb.has_angular_ = false;
                wake = true;
            }
            if (!(rb.dv_ == Vec3{})) {
                b.body->setLinearVelocity(b.body->getLinearVelocity() + bt(rb.dv_));
                rb.dv_ = Vec3{};
                wake = true;
            }
            if (!(rb.force_ == Vec3{})) {
                b.body->applyCentralForce(bt(rb.force_));
                rb.force_ = Vec3{};
                wake = true;
            }
            if (wake) b.body->activate(true);
        }
    }

    // Moving bodies put their objects where the step left them, parents before children.
    void write_back() {
        std::vector<std::pair<int, BodyEntry*>> moving;
        for (auto& b : bodies)
            if (b->body && !b->kinematic && b->body->isActive())
                moving.emplace_back(depth_of(b->rb->object()), b.get());
        std::stable_sort(moving.begin(), moving.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [d, b] : moving) {
            const btTransform& t = b->body->getWorldTransform();
            if (!finite3(from_bt(t.getOrigin())) || !std::isfinite(t.getRotation().w())) {
                // Something fed the solver a NaN: put the body back where it was, at rest.
                w.log().write("physics: the body of " + b->rb->object().name +
                              " went out of the world; reset");
                b->body->setWorldTransform(btTransform(bt(b->written_rot), bt(b->written_pos)));
                b->body->setLinearVelocity(btVector3(0, 0, 0));
                b->body->setAngularVelocity(btVector3(0, 0, 0));
                continue;
            }
            SceneObject& o = b->rb->object();
            o.set_position(from_bt(t.getOrigin()));
            o.set_rotation(from_bt(t.getRotation()));
            const Pose p = world_pose(o);
            b->written_pos = p.pos;
            b->written_rot = p.rot;
        }
    }

    // --- reports -------------------------------------------------------------------------------

    struct ContactInfo {
        uint64_t key;
        uint32_t a, b;    // collider ids: callbacks may remove entries
        Vec3 point;       // on b
        Vec3 normal_ab;   // from b toward a
        Vec3 velocity_ba; // of b as seen from a
        float impulse;
    };

    // How fast a collider's point was going when the step began (the solver has stopped it since).
    static Vec3 velocity_at(const ColliderEntry& e, Vec3 at) {
        if (!e.body || !e.body->body || e.body->kinematic) return {};
        const BodyEntry& b = *e.body;
        const btVector3 r = bt(at) - b.body->getCenterOfMassPosition();
        return from_bt(b.lin_before + b.ang_before.cross(r));
    }

    void remember_velocities() {
        for (auto& b : bodies)
            if (b->body) {
                b->lin_before = b->body->getLinearVelocity();
                b->ang_before = b->body->getAngularVelocity();
            }
    }

    // The colliders of a collision object with their shapes where they are now: a standalone
    // collider, or each part of a body.
    struct Placed {
        const ColliderEntry* e;
        const btCollisionShape* shape;
        btTransform at;
    };
    static void placed(const btCollisionObject* o, const Node* n, std::vector<Placed>& out) {
        out.clear();
        if (!n->is_body) {
            const auto* e = static_cast<const ColliderEntry*>(n);
            if (e->shape) out.push_back({e, e->shape.get(), o->getWorldTransform()});
            return;
        }
        const auto* b = static_cast<const BodyEntry*>(n);
        for (const ColliderEntry* e : b->parts)
            out.push_back({e, b->compound->getChildShape(e->part),
                           o->getWorldTransform() * b->compound->getChildTransform(e->part)});
    }

    // Trigger pairs touching after this step: every broadphase pair with a trigger in it, tested
    // shape against shape. Two sleepers keep what they had.
    void touching_triggers(std::vector<uint64_t>& touching) {
        std::vector<Placed> side0, side1;
        const btBroadphasePairArray& pairs = broadphase.getOverlappingPairCache()->getOverlappingPairArray();
        for (int i = 0; i < pairs.size(); ++i) {
            const auto* o0 = static_cast<const btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject);
            const auto* o1 = static_cast<const btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject);
            const Node* n0 = node_of(o0);
            const Node* n1 = node_of(o1);
            if (!n0 || !n1 || (!is_trigger_node(n0) && !is_trigger_node(n1))) continue;
            const btBroadphaseProxy* p0 = pairs[i].m_pProxy0;
            const btBroadphaseProxy* p1 = pairs[i].m_pProxy1;
            if (!TestAabbAgainstAabb2(p0->m_aabbMin, p0->m_aabbMax, p1->m_aabbMin, p1->m_aabbMax)) continue;
            const bool awake = o0->isActive() || o1->isActive();
            if (!n0->is_body && !n1->is_body) {
                const auto* a = static_cast<const ColliderEntry*>(n0);
                const auto* b = static_cast<const ColliderEntry*>(n1);
                const uint64_t key = pair_key(a->id, b->id);
                if (awake
                        ? shapes_touch(*a->shape, o0->getWorldTransform(), *b->shape, o1->getWorldTransform())
                        : triggers.count(key) > 0)
                    touching.push_back(key);
                continue;
            }
            placed(o0, n0, side0);
            placed(o1, n1, side1);
            for (const Placed& a : side0)
                for (const Placed& b : side1) {
                    const uint64_t key = pair_key(a.e->id, b.e->id);
                    if (awake ? shapes_touch(*a.shape, a.at, *b.shape, b.at) : triggers.count(key) > 0)
                        touching.push_back(key);
                }
        }
    }

    void report() {
        std::vector<uint64_t> touching;
        std::vector<ContactInfo> hits;
        const int n = dispatcher.getNumManifolds();
        for (int i = 0; i < n; ++i) {
            const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            const Node* na = node_of(m->getBody0());
            const Node* nb = node_of(m->getBody1());
            if (!na || !nb) continue;
            for (int j = 0; j < m->getNumContacts(); ++j) {
                const btManifoldPoint& pt = m->getContactPoint(j);
                if (pt.getDistance() > 0) continue;
                ColliderEntry* ca = collider_of(na, pt.m_index0);
                ColliderEntry* cb = collider_of(nb, pt.m_index1);
                if (!ca || !cb || ca == cb) continue;
                const uint64_t key = pair_key(ca->id, cb->id);
                if (is_moving_body(na) || is_moving_body(nb)) {
                    const Vec3 at = from_bt(pt.getPositionWorldOnB());
                    hits.push_back({key, ca->id, cb->id, at, from_bt(pt.m_normalWorldOnB),
                                    velocity_at(*cb, at) - velocity_at(*ca, at),
                                    static_cast<float>(pt.getAppliedImpulse())});
                }
            }
        }
        touching_triggers(touching);
        std::sort(touching.begin(), touching.end());
        touching.erase(std::unique(touching.begin(), touching.end()), touching.end());
        std::stable_sort(hits.begin(), hits.end(),
                         [](const auto& x, const auto& y) { return x.key < y.key; });
        hits.erase(std::unique(hits.begin(), hits.end(),
                               [](const auto& x, const auto& y) { return x.key == y.key; }),
                   hits.end());

        std::vector<uint64_t> left, entered;
        std::set_difference(triggers.begin(), triggers.end(), touching.begin(), touching.end(),
                            std::back_inserter(left));
        std::set_difference(touching.begin(), touching.end(), triggers.begin(), triggers.end(),
                            std::back_inserter(entered));
        std::vector<ContactInfo> began;
        for (const ContactInfo& h : hits)
            if (!contacts.count(h.key)) began.push_back(h);
        contacts.clear();
        for (const ContactInfo& h : hits) contacts.insert(h.key);

        for (uint64_t k : left) {
            if (!triggers.erase(k)) continue;
            ColliderEntry* a = collider(key_first(k));
            ColliderEntry* b = collider(key_second(k));
            if (!a || !b) continue;
            Collider* ca = a->c;
            Collider* cb = b->c;
            const uint32_t ia = a->id, ib = b->id;
            deliver_trigger(false, *ca, *cb, [&] { return collider(ia) && collider(ib); });
            deliver_trigger(false, *cb, *ca, [&] { return collider(ia) && collider(ib); });
        }
        for (uint64_t k : entered) {
            ColliderEntry* a = collider(key_first(k));
            ColliderEntry* b = collider(key_second(k));
            if (!a || !b || triggers.count(k)) continue;
            triggers.insert(k);
            Collider* ca = a->c;
            Collider* cb = b->c;
            auto still = [this, k] { return triggers.count(k) > 0; };
            deliver_trigger(true, *ca, *cb, still);
            deliver_trigger(true, *cb, *ca, still);
        }
        for (const ContactInfo& h : began) {
            const ColliderEntry* a = collider(h.a);
            const ColliderEntry* b = collider(h.b);
            if (!a || !b) continue;
            Collision for_a;
            for_a.self = a->c;
            for_a.collider = b->c;
            for_a.rigidbody = b->body ? b->body->rb : nullptr;
            for_a.point = h.point;
            for_a.normal = h.normal_ab;
            for_a.relative_velocity = h.velocity_ba;
            for_a.impulse = h.impulse;
            Collision for_b = for_a;
            for_b.self = b->c;
            for_b.collider = a->c;
            for_b.rigidbody = a->body ? a->body->rb : nullptr;
            for_b.normal = -h.normal_ab;
            for_b.relative_velocity = -h.velocity_ba;
            auto alive = [this, &h] { return collider(h.a) && collider(h.b); };
            deliver_collision(for_a, alive);
            if (alive()) deliver_collision(for_b, alive);
        }
    }

    // The components of the collider's object, and of its body's object when that is another one.
    static std::vector<Ref<Component>> listeners(const Collider& c) {
        std::vector<Ref<Component>> out;
        for (const auto& comp : c.object().components()) out.emplace_back(comp.get());
        if (Rigidbody* rb = c.attached_rigidbody(); rb && rb->object_ptr() != c.object_ptr())
            for (const auto& comp : rb->object().components()) out.emplace_back(comp.get());
        return out;
    }

    template <class Still> void deliver_trigger(bool enter, Collider& self, Collider& other, Still still) {
        for (const Ref<Component>& r : listeners(self)) {
            Component* comp = r.get();
            if (!comp || !comp->active_and_enabled()) continue;
            if (!still()) return;
            if (enter)
                comp->on_trigger_enter(other);
            else
                comp->on_trigger_exit(other);
        }
    }

    template <class Still> void deliver_collision(const Collision& c, Still still) {
        for (const Ref<Component>& r : listeners(*c.self)) {
            Component* comp = r.get();
            if (!comp || !comp->active_and_enabled()) continue;
            if (!still()) return;
            comp->on_collision(c);
        }
    }

    // --- queries -------------------------------------------------------------------------------

    void ensure_synced() {
        if (resolve_pending || synced_frame != w.clock().frame) sync(false);
    }

    // A ray's length when it has no end: past everything in the world.
    float reach(Vec3 origin) {
        btVector3 lo, hi;
        broadphase.getBroadphaseAabb(lo, hi);
        const Vec3 l = from_bt(lo), h = from_bt(hi);
        if (!finite3(l) || !finite3(h) || l.x > h.x) return 1.0f;
        const Vec3 far{std::max(std::fabs(origin.x - l.x), std::fabs(origin.x - h.x)),
                       std::max(std::fabs(origin.y - l.y), std::fabs(origin.y - h.y)),
                       std::max(std::fabs(origin.z - l.z), std::fabs(origin.z - h.z))};
        return far.length() + 1.0f;
    }
};

namespace {

struct RayCallback final : btCollisionWorld::ClosestRayResultCallback {
    RayCallback(const btVector3& from, const btVector3& to, LayerMask m, bool t)
        : ClosestRayResultCallback(from, to), mask(m), triggers(t) {}
    LayerMask mask;
    bool triggers;
    ColliderEntry* hit = nullptr;
    int triangle = -1;

    bool needsCollision(btBroadphaseProxy* p) const override {
        const Node* n = node_of(static_cast<const btCollisionObject*>(p->m_clientObject));
        if (!n) return false;
        return n->is_body || query_accepts(static_cast<const ColliderEntry*>(n), mask, triggers);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool world_normal) override {
        // A ray that starts inside (or on) a collider does not see it.
        if (r.m_hitFraction <= 0) return m_closestHitFraction;
        const Node* n = node_of(r.m_collisionObject);
        const int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        ColliderEntry* e = collider_of(n, index);
        if (!query_accepts(e, mask, triggers)) return m_closestHitFraction;
        hit = e;
        triangle = n && !n->is_body ? index : -1;
        return ClosestRayResultCallback::addSingleResult(r, world_normal);
    }
};

struct OverlapCallback final : btCollisionWorld::ContactResultCallback {
    OverlapCallback(const btCollisionObject* q, LayerMask m, bool t) : query(q), mask(m), triggers(t) {}
    const btCollisionObject* query;
    LayerMask mask;
    bool triggers;
    std::vector<ColliderEntry*> found;

    bool needsCollision(btBroadphaseProxy* p) const override {
        const Node* n = node_of(static_cast<const btCollisionObject*>(p->m_clientObject));
        if (!n) return false;
        return n->is_body || query_accepts(static_cast<const ColliderEntry*>(n), mask, triggers);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0,
                             const btCollisionObjectWrapper* w1, int, int i1) override {
        if (cp.getDistance() > 0) return 0;
        const bool first_is_query = w0->getCollisionObject() == query;
        const Node* n = node_of(first_is_query ? w1->getCollisionObject() : w0->getCollisionObject());
        ColliderEntry* e = collider_of(n, first_is_query ? i1 : i0);
        if (query_accepts(e, mask, triggers) && std::find(found.begin(), found.end(), e) == found.end())
            found.push_back(e);
        return 0;
    }
};

// Sweeps and overlaps of a controller's capsule: solid colliders that are not the character's own.
bool blocks_controller(const ColliderEntry* e, const SceneObject* self) {
    return e && e->c && !e->trigger && !e->c->object().is_descendant_of(self);
}

struct SweepCallback final : btCollisionWorld::ClosestConvexResultCallback {
    SweepCallback(const btVector3& from, const btVector3& to, const SceneObject* s)
        : ClosestConvexResultCallback(from, to), self(s), dir((to - from).normalized()) {}
    const SceneObject* self;
    btVector3 dir;

    bool needsCollision(btBroadphaseProxy* p) const override {
        const Node* n = node_of(static_cast<const btCollisionObject*>(p->m_clientObject));
        if (!n) return false;
        if (n->is_body) return !static_cast<const BodyEntry*>(n)->rb->object().is_descendant_of(self);
        return blocks_controller(static_cast<const ColliderEntry*>(n), self);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool world_normal) override {
        const btVector3 nrm =
            world_normal ? r.m_hitNormalLocal
                         : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // Surfaces we are moving along or away from do not stop us.
        if (nrm.dot(dir) > -1e-4f) return m_closestHitFraction;
        const Node* n = node_of(r.m_hitCollisionObject);
        if (n && n->is_body) {
            const int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            if (!blocks_controller(collider_of(n, index), self)) return m_closestHitFraction;
        }
        return ClosestConvexResultCallback::addSingleResult(r, world_normal);
    }
};

struct PenetrationCallback final : btCollisionWorld::ContactResultCallback {
    PenetrationCallback(const btCollisionObject* m, const SceneObject* s) : me(m), self(s) {}
    const btCollisionObject* me;
    const SceneObject* self;
    btVector3 push{0, 0, 0};
    btScalar deepest = 0;

    bool needsCollision(btBroadphaseProxy* p) const override {
        const Node* n = node_of(static_cast<const btCollisionObject*>(p->m_clientObject));
        if (!n) return false;
        if (n->is_body) return !static_cast<const BodyEntry*>(n)->rb->object().is_descendant_of(self);
        return blocks_controller(static_cast<const ColliderEntry*>(n), self);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0,
                             const btCollisionObjectWrapper* w1, int, int i1) override {
        const btScalar d = cp.getDistance();
        if (d >= -1e-4f) return 0;
        const bool me_first = w0->getCollisionObject() == me;
        const Node* n = node_of(me_first ? w1->getCollisionObject() : w0->getCollisionObject());
        if (n && n->is_body && !blocks_controller(collider_of(n, me_first ? i1 : i0), self)) return 0;
        // The normal on B points from B toward A: that is the way out for A.
        const btVector3 out = me_first ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
        if (-d > deepest) {
            deepest = -d;
            push = out * -d;
        }
        return 0;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------

SceneObject& RayHit::object() const {
    return collider->object();
}
const std::string& RayHit::tag() const {
    return collider->object().tag;
}
int RayHit::layer() const {
    return collider->object().layer();
}
SceneObject& RayHit::root() const {
    return *collider->object().root();
}
Rigidbody* RayHit::rigidbody() const {
    return collider->attached_rigidbody();
}
SceneObject& Collision::object() const {
    return collider->object();
}

Physics::Physics(World& w) : Service(w), impl_(std::make_unique<Impl>(w)) {
    impl_->fixed_dt = w.clock().fixed_dt;
}

Physics::~Physics() = default;

Vec3 Physics::gravity() const {
    return from_bt(impl_->dyn.getGravity());
}

void Physics::set_gravity(Vec3 g) {
    impl_->dyn.setGravity(bt(g));
    for (auto& b : impl_->bodies)
        if (b->body && !b->kinematic && b->gravity) {
            b->body->setGravity(bt(g));
            b->body->activate(true);
        }
}

int Physics::collider_count() const {
    return static_cast<int>(impl_->colliders.size());
}

int Physics::body_count() const {
    return static_cast<int>(impl_->bodies.size());
}

void Physics::sync_transforms() {
    impl_->sync(false);
}

void Physics::add(Collider& c) {
    if (c.id_ != 0) return;
    Impl& im = *impl_;
    auto e = std::make_unique<ColliderEntry>();
    e->id = im.next_id++;
    e->c = &c;
    e->controller = dynamic_cast<CharacterController*>(&c) != nullptr;
    e->trigger = !e->controller && c.is_trigger;
    e->pose = world_pose(c.object());
    if (!finite_pose(e->pose)) e->pose = Pose{Vec3{}, Quat{}, Vec3::one(), e->pose.chain};
    e->chain = e->pose.chain;
    c.id_ = e->id;
    im.collider_by_id[e->id] = e.get();
    im.colliders.push_back(std::move(e));
    im.resolve_pending = true;
}

void Physics::remove(Collider& c) {
    Impl& im = *impl_;
    ColliderEntry* e = im.find(c);
    if (!e) return;
    const uint32_t id = e->id;
    im.drop_object(*e);
    // The body's compound points at this collider's shape: rebuild it without before the shape goes.
    if (BodyEntry* body = e->body) {
        e->body = nullptr;
        im.rebuild_body(*body);
    }
    // Pairs it was in: the other sides hear that it left.
    std::vector<uint32_t> partners;
    for (auto it = im.triggers.begin(); it != im.triggers.end();) {
        if (key_first(*it) == id || key_second(*it) == id) {
            partners.push_back(key_first(*it) == id ? key_second(*it) : key_first(*it));
            it = im.triggers.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = im.contacts.begin(); it != im.contacts.end();)
        it = (key_first(*it) == id || key_second(*it) == id) ? im.contacts.erase(it) : std::next(it);
    im.collider_by_id.erase(id);
    c.id_ = 0;
    im.colliders.erase(
        std::find_if(im.colliders.begin(), im.colliders.end(), [e](const auto& p) { return p.get() == e; }));
    for (uint32_t p : partners) {
        ColliderEntry* other = im.collider(p);
        if (!other) continue;
        im.deliver_trigger(false, *other->c, c, [&im, p] { return im.collider(p) != nullptr; });
    }
}

void Physics::reshape(Collider& c) {
    if (ColliderEntry* e = impl_->find(c)) {
        e->reshape = true;
        impl_->resolve_pending = true;
    }
}

void Physics::add(Rigidbody& b) {
    if (b.id_ != 0) return;
    Impl& im = *impl_;
    auto e = std::make_unique<BodyEntry>();
    e->is_body = true;
    e->id = im.next_id++;
    e->rb = &b;
    b.id_ = e->id;
    im.body_by_id[e->id] = e.get();
    im.bodies.push_back(std::move(e));
    // Colliders at and below it may now be its parts.
    for (auto& c : im.colliders)
        if (c->c->object().is_descendant_of(b.object_ptr())) c->resolve = true;
    im.resolve_pending = true;
}

void Physics::remove(Rigidbody& b) {
    Impl& im = *impl_;
    BodyEntry* e = im.find(b);
    if (!e) return;
    if (e->body) im.dyn.removeRigidBody(e->body.get());
    for (auto& c : im.colliders)
        if (c->body == e) {
            c->body = nullptr;
            c->part = -1;
            c->resolve = true;
            c->reshape = true;
        }
    im.body_by_id.erase(e->id);
    b.id_ = 0;
    im.bodies.erase(
        std::find_if(im.bodies.begin(), im.bodies.end(), [e](const auto& p) { return p.get() == e; }));
    im.resolve_pending = true;
}

Vec3 Physics::velocity(const Rigidbody& b) const {
    const BodyEntry* e = impl_->find(b);
    if (!e || !e->body) return b.has_velocity_ ? b.set_velocity_ : Vec3{};
    return from_bt(e->body->getLinearVelocity());
}

void Physics::set_velocity(Rigidbody& b, Vec3 v) {
    BodyEntry* e = impl_->find(b);
    if (!e || !e->body) {
        b.set_velocity_ = v;
        b.has_velocity_ = true;
        return;
    }
    if (e->kinematic) return;
    e->body->setLinearVelocity(bt(v));
    e->body->activate(true);
}

Vec3 Physics::angular_velocity(const Rigidbody& b) const {
    const BodyEntry* e = impl_->find(b);
    if (!e || !e->body) return b.has_angular_ ? b.set_angular_ : Vec3{};
    return from_bt(e->body->getAngularVelocity());
}

void Physics::set_angular_velocity(Rigidbody& b, Vec3 v) {
    BodyEntry* e = impl_->find(b);
    if (!e || !e->body) {
        b.set_angular_ = v;
        b.has_angular_ = true;
        return;
    }
    if (e->kinematic) return;
    e->body->setAngularVelocity(e->freeze ? btVector3(0, 0, 0) : bt(v));
    e->body->activate(true);
}

bool Physics::sleeping(const Rigidbody& b) const {
    const BodyEntry* e = impl_->find(b);
    return e && e->body && !e->body->isActive();
}

void Physics::wake(Rigidbody& b) {
    if (BodyEntry* e = impl_->find(b); e && e->body) e->body->activate(true);
}

std::optional<RayHit> Physics::raycast(Vec3 origin, Vec3 direction, float max_distance, LayerMask mask,
                                       bool include_triggers) {
    Impl& im = *impl_;
    if (!finite3(origin) || !finite3(direction) || std::isnan(max_distance) || max_distance <= 0) return {};
    const Vec3 dir = direction.normalized();
    if (dir == Vec3{}) return {};
    im.ensure_synced();
    const float length = std::min(max_distance, im.reach(origin));
    const btVector3 from = bt(origin), to = bt(origin + dir * length);
    RayCallback cb(from, to, mask, include_triggers);
    im.dyn.rayTest(from, to, cb);
    if (!cb.hasHit() || !cb.hit) return {};
    RayHit hit;
    hit.point = from_bt(cb.m_hitPointWorld);
    hit.normal = from_bt(cb.m_hitNormalWorld.normalized());
    if (dot(hit.normal, dir) > 0) hit.normal = -hit.normal;
    hit.distance = static_cast<float>(cb.m_closestHitFraction) * length;
    hit.collider = cb.hit->c;
    hit.triangle = cb.triangle;
    return hit;
}

std::optional<RayHit> Physics::linecast(Vec3 from, Vec3 to, LayerMask mask, bool include_triggers) {
    const Vec3 d = to - from;
    const float len = d.length();
    if (!(len > 0)) return {};
    return raycast(from, d, len, mask, include_triggers);
}

std::vector<Collider*> Physics::overlap_sphere(Vec3 centre, float radius, LayerMask mask,
                                               bool include_triggers) {
    Impl& im = *impl_;
    std::vector<Collider*> out;
    if (!finite3(centre) || !(radius >= 0) || !std::isfinite(radius)) return out;
    im.ensure_synced();
    btSphereShape sphere(std::max(radius, min_extent));
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(centre)));
    OverlapCallback cb(&probe, mask, include_triggers);
    im.dyn.contactTest(&probe, cb);
    std::sort(cb.found.begin(), cb.found.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
    for (ColliderEntry* e : cb.found) out.push_back(e->c);
    return out;
}

bool Physics::check_sphere(Vec3 centre, float radius, LayerMask mask, bool include_triggers) {
    return !overlap_sphere(centre, radius, mask, include_triggers).empty();
}

int Physics::move(CharacterController& cc, Vec3 d) {
    Impl& im = *impl_;
    ColliderEntry* e = im.find(cc);
    if (e && !e->object) {
        im.sync(false); // enabled this frame: build it now
        e = im.find(cc);
    }
    if (!e || !e->object || !e->shape) {
        im.w.log().write("character controller on " + cc.object().name + " has no capsule yet: move ignored");
        return hit_none;
    }
    if (!finite3(d)) {
        im.w.log().write("character controller on " + cc.object().name +
                         ": move by a non-finite displacement ignored");
        return hit_none;
    }
    auto* capsule = static_cast<btConvexShape*>(e->shape.get());
    btCollisionObject& me = *e->object;
    SceneObject& obj = cc.object();
    const Pose pose = world_pose(obj);
    if (!finite_pose(pose)) {
        im.w.log().write("character controller on " + obj.name +
                         " is at a point that is not a number: move ignored");
        return hit_none;
    }
    const Vec3 offset = pose.rot.rotate(scale(cc.center, pose.scale));
    const Vec3 start = pose.pos + offset;
    const float cos_slope = std::cos(std::clamp(cc.slope_limit, 0.0f, 90.0f) * deg2rad);

    struct Hit {
        bool hit = false;
        float dist = 0;
        Vec3 normal;
    };
    auto sweep = [&](Vec3 from, Vec3 delta) {
        Hit h;
        const float len = delta.length();
        if (len < 1e-6f) return h;
        const btTransform a(btQuaternion::getIdentity(), bt(from)),
            b(btQuaternion::getIdentity(), bt(from + delta));
        SweepCallback cb(a.getOrigin(), b.getOrigin(), &obj);
        im.dyn.convexSweepTest(capsule, a, b, cb, 0);
        if (!cb.hasHit()) return h;
        h.hit = true;
        h.dist = static_cast<float>(cb.m_closestHitFraction) * len;
        h.normal = from_bt(cb.m_hitNormalWorld).normalized();
        return h;
    };

    int flags = hit_none;
    // Out of anything we were placed into; a capsule left where its last move put it is clear.
    Vec3 p = start;
    const bool placed_by_move = e->placed && pose.pos == e->placed_pos && e->moved_once;
    for (int i = 0; i < 4 && !placed_by_move; ++i) {
        me.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(p)));
        PenetrationCallback pen(&me, &obj);
        im.dyn.contactTest(&me, pen);
        if (pen.deepest <= 0) break;
        p += from_bt(pen.push) + from_bt(pen.push.normalized()) * contact_gap;
    }

    // Slides a motion along what it meets; up to four surfaces.
    auto slide = [&](Vec3 pos, Vec3 motion, bool sideways, int& met) {
        Vec3 rest = motion;
        for (int i = 0; i < 4 && rest.sqr_length() > 1e-12f; ++i) {
            const Hit h = sweep(pos, rest);
            if (!h.hit) {
                pos += rest;
                break;
            }
            const float len = rest.length();
            const float adv = std::max(0.0f, h.dist - contact_gap);
            pos += rest * (adv / len);
            rest = rest * (1.0f - adv / len);
            if (h.normal.y >= cos_slope)
                met |= hit_below;
            else if (h.normal.y < -0.5f)
                met |= hit_above;
            else
                met |= hit_sides;
            Vec3 n = h.normal;
            if (sideways && n.y < cos_slope) {
                // A wall or a slope too steep: slide along it without climbing.
                n.y = 0;
                n = n.normalized();
                if (n == Vec3{}) break;
            }
            rest = rest - n * dot(rest, n);
        }
        return pos;
    };

    const Vec3 horizontal{d.x, 0, d.z};
    const float up_move = std::max(d.y, 0.0f);
    const float down_move = std::max(-d.y, 0.0f);

    // 1. Up, by any upward motion.
    if (up_move > 0) {
        const Hit h = sweep(p, Vec3::up() * up_move);
        p.y += h.hit ? std::max(0.0f, h.dist - contact_gap) : up_move;
        if (h.hit) flags |= hit_above;
    }
    // 2. Sideways along the ground; if a wall stops a grounded character, once more a step higher,
    // kept when that goes farther.
    int met = hit_none;
    Vec3 along = slide(p, horizontal, true, met);
    float stepped = 0;
    if ((met & hit_sides) && cc.grounded_ && cc.step_offset > 0) {
        const Hit h = sweep(p, Vec3::up() * cc.step_offset);
        const float rise = h.hit ? std::max(0.0f, h.dist - contact_gap) : cc.step_offset;
        int met_high = hit_none;
        const Vec3 high = slide(p + Vec3::up() * rise, horizontal, true, met_high);
        const Vec3 dir = horizontal.normalized();
        if (rise > 0 && dot(high - p, dir) > dot(along - p, dir) + 1e-4f) {
            along = high;
            met = met_high;
            stepped = rise;
        }
    }
    flags |= met;
    p = along;
    // 3. Down: undo the step, then any downward motion; ground this close counts as touched.
    const float drop = stepped + down_move;
    const float probe = drop + std::max(cc.skin_width, 2 * contact_gap);
    bool grounded = false;
    const Hit down = sweep(p, Vec3::up() * -probe);
    if (down.hit && down.normal.y >= cos_slope) {
        p.y -= std::max(0.0f, std::min(down.dist - contact_gap, probe));
        grounded = true;
        flags |= hit_below;
    } else if (down.hit) {
        const float moved = std::max(0.0f, std::min(down.dist - contact_gap, drop));
        p.y -= moved;
        flags |= hit_sides;
        if (drop - moved > 0) p = slide(p, Vec3::up() * -(drop - moved), false, flags);
    } else {
        p.y -= drop;
    }

    const Vec3 end = p - offset;
    obj.set_position(end);
    e->pose = world_pose(obj);
    im.place(*e);
    e->moved_once = true;
    cc.grounded_ = grounded;
    cc.flags_ = flags;
    const float dt = im.w.clock().dt;
    cc.velocity_ = dt > 0 ? (p - start) / dt : Vec3{};
    return flags;
}

void Physics::fixed_step(float dt) {
    Impl& im = *impl_;
    im.fixed_dt = dt;
    if (im.colliders.empty() && im.bodies.empty()) return;
    im.sync(true);
    im.remember_velocities();
    im.dyn.stepSimulation(dt, 0, dt);
    im.write_back();
    im.report();
}

void Physics::scene_unloaded() {
    impl_->clear();
}

} // namespace plat
