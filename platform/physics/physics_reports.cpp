// Reports after each step: collisions that began (from Bullet's contact manifolds), triggers entered
// and left (tested by us), and their delivery to the components of both objects.
#include "platform/physics/physics_impl.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

namespace plat {

using namespace phys;

namespace {

struct ContactInfo {
    uint64_t key;
    uint32_t a, b;    // collider ids: callbacks may remove entries
    Vec3 point;       // on b
    Vec3 normal_ab;   // from b toward a
    Vec3 velocity_ba; // of b as seen from a
    float impulse;
};

// How fast a collider's point was going when the step began (the solver has stopped it since).
Vec3 velocity_at(const ColliderEntry& e, Vec3 at) {
    if (!e.body || !e.body->body || e.body->kinematic) return {};
    const BodyEntry& b = *e.body;
    const btVector3 r = bt(at) - b.body->getCenterOfMassPosition();
    return from_bt(b.lin_before + b.ang_before.cross(r));
}

// The colliders of a collision object with their shapes where they are now: a standalone
// collider, or each part of a body.
struct Placed {
    const ColliderEntry* e;
    const btCollisionShape* shape;
    btTransform at;
};
void placed(const btCollisionObject* o, const Node* n, std::vector<Placed>& out) {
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

// Volumes of one root (a zombie's reach and its own hit boxes) never report each other, as its
// solid colliders never collide.
bool one_root(const ColliderEntry& a, const ColliderEntry& b) {
    return a.c && b.c && a.c->object().root() == b.c->object().root();
}

} // namespace

SceneObject& Collision::object() const {
    return collider->object();
}

void Physics::Impl::remember_velocities() {
    for (auto& b : bodies)
        if (b->body) {
            b->lin_before = b->body->getLinearVelocity();
            b->ang_before = b->body->getAngularVelocity();
        }
}

// Trigger pairs touching after this step: every broadphase pair with a trigger in it, tested
// shape against shape. Two sleepers keep what they had.
void Physics::Impl::touching_triggers(std::vector<uint64_t>& touching) {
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
            if (one_root(*a, *b)) continue;
            const uint64_t key = pair_key(a->id, b->id);
            if (awake ? shapes_touch(*a->shape, o0->getWorldTransform(), *b->shape, o1->getWorldTransform())
                      : triggers.count(key) > 0)
                touching.push_back(key);
            continue;
        }
        placed(o0, n0, side0);
        placed(o1, n1, side1);
        for (const Placed& a : side0)
            for (const Placed& b : side1) {
                if (one_root(*a.e, *b.e)) continue;
                const uint64_t key = pair_key(a.e->id, b.e->id);
                if (awake ? shapes_touch(*a.shape, a.at, *b.shape, b.at) : triggers.count(key) > 0)
                    touching.push_back(key);
            }
    }
}

void Physics::Impl::report() {
    // Kept from step to step (a step never runs inside another), so that a step at rest allocates
    // nothing.
    static thread_local std::vector<uint64_t> touching, left, entered;
    static thread_local std::vector<ContactInfo> hits, began;
    touching.clear();
    hits.clear();
    left.clear();
    entered.clear();
    began.clear();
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
    std::stable_sort(hits.begin(), hits.end(), [](const auto& x, const auto& y) { return x.key < y.key; });
    hits.erase(
        std::unique(hits.begin(), hits.end(), [](const auto& x, const auto& y) { return x.key == y.key; }),
        hits.end());

    std::set_difference(triggers.begin(), triggers.end(), touching.begin(), touching.end(),
                        std::back_inserter(left));
    std::set_difference(touching.begin(), touching.end(), triggers.begin(), triggers.end(),
                        std::back_inserter(entered));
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
std::vector<Ref<Component>> Physics::Impl::listeners(const Collider& c, Listens kind) {
    std::vector<Ref<Component>> out;
    auto add = [&](const SceneObject& o) {
        for (const auto& comp : o.components())
            if (comp->type() && comp->type()->listens(kind)) out.emplace_back(comp.get());
    };
    add(c.object());
    if (Rigidbody* rb = c.attached_rigidbody(); rb && rb->object_ptr() != c.object_ptr()) add(rb->object());
    return out;
}

} // namespace plat
