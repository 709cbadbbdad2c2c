// The queries the game asks: ray casts, line tests and sphere overlaps, with layer masks and
// triggers only when asked.
#include "platform/core/world.h"
#include "platform/physics/detail/physics_impl.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace plat {

using namespace phys;

namespace {

// Accepts a collider for a query.
bool query_accepts(const ColliderEntry* e, LayerMask mask, bool triggers) {
    // An entry that is null or has no collider is refused, so the callbacks can pass on the result
    // of collider_of unchecked.
    if (!e || !e->c) return false;
    if (e->trigger && !triggers) return false;
    // A mask of zero accepts nothing.
    return (layer_bit(e->c->object().layer()) & mask) != 0;
}

// Filters in two stages: needsCollision drops whole objects early, then addSingleResult finds the
// collider behind a hit and tests that one.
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
        // A body always passes, as its parts may differ in layer and trigger; which part was hit
        // is known only in addSingleResult.
        return n->is_body || query_accepts(static_cast<const ColliderEntry*>(n), mask, triggers);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool world_normal) override {
        // A ray that starts inside (or on) a collider does not see it.
        if (r.m_hitFraction <= 0) return m_closestHitFraction;
        const Node* n = node_of(r.m_collisionObject);
        const int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        ColliderEntry* e = collider_of(n, index);
        // Returning the fraction unchanged leaves the ray at its present length, so a refused
        // collider does not hide one behind it.
        if (!query_accepts(e, mask, triggers)) return m_closestHitFraction;
        hit = e;
        // For a body the index has served to find the part, so it is not reported as a triangle.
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
        // A positive distance means the shapes are still apart; exactly zero counts as touching.
        if (cp.getDistance() > 0) return 0;
        // Bullet may hand over the pair in either order, and the index has to come from the side
        // that is not the query.
        const bool first_is_query = w0->getCollisionObject() == query;
        const Node* n = node_of(first_is_query ? w1->getCollisionObject() : w0->getCollisionObject());
        ColliderEntry* e = collider_of(n, first_is_query ? i1 : i0);
        // One collider can give several contact points but is listed once.
        if (query_accepts(e, mask, triggers) && std::find(found.begin(), found.end(), e) == found.end())
            found.push_back(e);
        return 0;
    }
};

} // namespace

// This and the accessors below read through the collider pointer, so a kept hit is usable only
// while its collider exists.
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
// Null when the collider has no body.
Rigidbody* RayHit::rigidbody() const {
    return collider->attached_rigidbody();
}

void Physics::Impl::ensure_synced() {
    if (resolve_pending || synced_frame != w.clock().frame) sync(false);
}

// A ray's length when it has no end: past everything in the world.
float Physics::Impl::reach(Vec3 origin) {
    btVector3 lo, hi;
    broadphase.getBroadphaseAabb(lo, hi);
    for (const btDbvt& t : trees)
        if (t.m_root) {
            lo.setMin(t.m_root->volume.Mins());
            hi.setMax(t.m_root->volume.Maxs());
        }
    const Vec3 l = from_bt(lo), h = from_bt(hi);
    if (!finite3(l) || !finite3(h) || l.x > h.x) return 1.0f;
    const Vec3 far{std::max(std::fabs(origin.x - l.x), std::fabs(origin.x - h.x)),
                   std::max(std::fabs(origin.y - l.y), std::fabs(origin.y - h.y)),
                   std::max(std::fabs(origin.z - l.z), std::fabs(origin.z - h.z))};
    return far.length() + 1.0f;
}

// ---------------------------------------------------------------------------------------------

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
    if (include_triggers) im.ray_triggers(from, to, mask, cb);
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
    // Also refuses a NaN length; equal end points give no hit.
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
    if (include_triggers) im.overlap_triggers(sphere, probe.getWorldTransform(), mask, cb.found);
    std::sort(cb.found.begin(), cb.found.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
    for (ColliderEntry* e : cb.found) out.push_back(e->c);
    return out;
}

// Gathers the full list before testing it, so it costs as much as overlap_sphere; a refused centre
// or radius gives false.
bool Physics::check_sphere(Vec3 centre, float radius, LayerMask mask, bool include_triggers) {
    return !overlap_sphere(centre, radius, mask, include_triggers).empty();
}

} // namespace plat
