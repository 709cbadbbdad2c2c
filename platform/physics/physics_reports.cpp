// Reports after each step: collisions that began (from Bullet's contact manifolds), triggers entered
// and left (tested by us), and their delivery to the components of both objects.
#include "platform/physics/detail/physics_impl.h"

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

void Physics::Impl::report() {
    // Kept from step to step (a step never runs inside another), so that a step at rest allocates
    // nothing.
    static thread_local std::vector<uint64_t> left, entered;
    static thread_local std::vector<ContactInfo> hits, began;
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
    update_trees();
    test_trigger_pairs(entered, left);
    std::stable_sort(hits.begin(), hits.end(), [](const auto& x, const auto& y) { return x.key < y.key; });
    hits.erase(
        std::unique(hits.begin(), hits.end(), [](const auto& x, const auto& y) { return x.key == y.key; }),
        hits.end());

    for (const ContactInfo& h : hits)
        if (!contacts.count(h.key)) began.push_back(h);
    contacts.clear();
    for (const ContactInfo& h : hits) contacts.insert(h.key);

    // A callback may switch colliders off: each report looks again at what is still there.
    for (uint64_t k : left) {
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
        TriggerPair* p = pair(k);
        if (!p || p->touching) continue;
        p->touching = true;
        Collider* ca = p->a->c;
        Collider* cb = p->b->c;
        auto still = [this, k] {
            const TriggerPair* q = pair(k);
            return q && q->touching;
        };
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
void Physics::Impl::listeners(const Collider& c, Listens kind, std::vector<Ref<Component>>& out) {
    out.clear();
    auto add = [&](const SceneObject& o) {
        for (const auto& comp : o.components())
            if (comp->type() && comp->type()->listens(kind)) out.emplace_back(comp.get());
    };
    add(c.object());
    if (Rigidbody* rb = c.attached_rigidbody(); rb && rb->object_ptr() != c.object_ptr()) add(rb->object());
}

} // namespace plat
