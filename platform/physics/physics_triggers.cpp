// Trigger volumes' own broadphase: every collider has a leaf in the tree of its layer (triggers and
// solid colliders in trees apart), a trigger pair is found when one side leaves its leaf and looks
// into the trees its layer may touch, and is kept while the two leaves overlap. A step tests only
// the pairs kept, so its cost follows what lies near the volumes, not how many there are.
#include "platform/physics/detail/physics_impl.h"

#include <algorithm>
#include <vector>

namespace plat {

using namespace phys;

namespace {

// A leaf's box is this much bigger than its collider, so that a walk of a few steps stays inside.
constexpr btScalar leaf_margin = 0.5f;

constexpr int tree_of(bool trigger, int layer) {
    return (trigger ? 32 : 0) + layer;
}

// Volumes of one root (a zombie's reach and its own hit boxes) never report each other, as its
// solid colliders never collide.
bool one_root(const ColliderEntry& a, const ColliderEntry& b) {
    return a.c && b.c && a.c->object().root() == b.c->object().root();
}

bool boxes_overlap(const ColliderEntry& a, const ColliderEntry& b) {
    return TestAabbAgainstAabb2(a.lo, a.hi, b.lo, b.hi);
}

struct Gather final : btDbvt::ICollide {
    std::vector<ColliderEntry*>* out = nullptr;
    void Process(const btDbvtNode* n) override { out->push_back(static_cast<ColliderEntry*>(n->data)); }
};

} // namespace

bool Physics::Impl::in_trees(const ColliderEntry& e) const {
    if (!e.shape || !e.c) return false;
    if (e.object) return true;
    return e.body && e.body->body && e.body->compound && e.part >= 0;
}

btTransform Physics::Impl::placed_at(const ColliderEntry& e) const {
    if (e.object) return e.object->getWorldTransform();
    return e.body->body->getWorldTransform() * e.body->compound->getChildTransform(e.part);
}

bool Physics::Impl::awake(const ColliderEntry& e) const {
    if (e.object) return e.object->isActive();
    return e.body && e.body->body && e.body->body->isActive();
}

void Physics::Impl::drop_leaf(ColliderEntry& e) {
    if (!e.leaf) return;
    trees[static_cast<size_t>(e.tree)].remove(e.leaf);
    e.leaf = nullptr;
    e.tree = -1;
}

void Physics::Impl::update_trees() {
    static thread_local std::vector<ColliderEntry*> moved, near;
    moved.clear();
    for (auto& ep : colliders) {
        ColliderEntry& e = *ep;
        if (!in_trees(e)) {
            drop_leaf(e);
            continue;
        }
        const int layer = e.c->object().layer();
        const int tree = tree_of(e.trigger, layer >= 0 && layer < 32 ? layer : 0);
        if (e.leaf && e.tree == tree && !awake(e) && !requery_all) continue;
        e.shape->getAabb(placed_at(e), e.lo, e.hi);
        const btDbvtVolume tight = btDbvtVolume::FromMM(e.lo, e.hi);
        if (e.leaf && e.tree == tree && e.leaf->volume.Contain(tight) && !requery_all) continue;
        const btVector3 m(leaf_margin, leaf_margin, leaf_margin);
        btDbvtVolume fat = btDbvtVolume::FromMM(e.lo - m, e.hi + m);
        if (e.leaf && e.tree == tree) {
            trees[static_cast<size_t>(tree)].update(e.leaf, fat);
        } else {
            drop_leaf(e);
            e.leaf = trees[static_cast<size_t>(tree)].insert(fat, &e);
            e.tree = tree;
        }
        moved.push_back(&e);
    }
    requery_all = false;
    // The trees are whole now: each mover looks into those of the layers it may touch, a solid
    // collider at the triggers only.
    Gather g;
    g.out = &near;
    for (ColliderEntry* e : moved) {
        const LayerMask row = layers.row(e->tree % 32);
        for (int l = 0; l < 32; ++l) {
            if (!((row >> l) & 1u)) continue;
            for (bool trigger : {true, false}) {
                if (!trigger && !e->trigger) continue;
                const btDbvt& t = trees[static_cast<size_t>(tree_of(trigger, l))];
                if (!t.m_root) continue;
                near.clear();
                t.collideTV(t.m_root, e->leaf->volume, g);
                for (ColliderEntry* o : near)
                    if (o != e) add_pair(*e, *o);
            }
        }
    }
}

TriggerPair* Physics::Impl::pair(uint64_t key) {
    auto it = pair_at.find(key);
    return it == pair_at.end() ? nullptr : &trigger_pairs[it->second];
}

void Physics::Impl::add_pair(ColliderEntry& a, ColliderEntry& b) {
    const uint64_t key = pair_key(a.id, b.id);
    if (pair_at.count(key)) return;
    pair_at.emplace(key, static_cast<uint32_t>(trigger_pairs.size()));
    trigger_pairs.push_back({key, &a, &b, false});
}

void Physics::Impl::drop_pair(uint32_t index) {
    pair_at.erase(trigger_pairs[index].key);
    if (index + 1 != trigger_pairs.size()) {
        trigger_pairs[index] = trigger_pairs.back();
        pair_at[trigger_pairs[index].key] = index;
    }
    trigger_pairs.pop_back();
}

void Physics::Impl::test_trigger_pairs(std::vector<uint64_t>& entered, std::vector<uint64_t>& left) {
    for (uint32_t i = 0; i < trigger_pairs.size();) {
        TriggerPair& p = trigger_pairs[i];
        ColliderEntry& a = *p.a;
        ColliderEntry& b = *p.b;
        if (!a.leaf || !b.leaf || !Intersect(a.leaf->volume, b.leaf->volume)) {
            if (p.touching) left.push_back(p.key);
            drop_pair(i);
            continue;
        }
        ++i;
        bool touching = p.touching;
        if (!layers.touch(a.tree % 32, b.tree % 32) || one_root(a, b))
            touching = false;
        else if (awake(a) || awake(b))
            touching = boxes_overlap(a, b) && shapes_touch(*a.shape, placed_at(a), *b.shape, placed_at(b));
        // An entry is marked touching as it is reported (a callback before it may part the pair).
        if (touching && !p.touching) entered.push_back(p.key);
        if (!touching && p.touching) {
            p.touching = false;
            left.push_back(p.key);
        }
    }
    std::sort(entered.begin(), entered.end());
    std::sort(left.begin(), left.end());
}

void Physics::Impl::drop_pairs_of(const ColliderEntry& e, std::vector<uint32_t>& touching_partners) {
    for (uint32_t i = 0; i < trigger_pairs.size();) {
        const TriggerPair& p = trigger_pairs[i];
        if (p.a != &e && p.b != &e) {
            ++i;
            continue;
        }
        if (p.touching) touching_partners.push_back((p.a == &e ? p.b : p.a)->id);
        drop_pair(i);
    }
    // In the order of their keys, as the step reports.
    std::sort(touching_partners.begin(), touching_partners.end(),
              [&e](uint32_t x, uint32_t y) { return pair_key(e.id, x) < pair_key(e.id, y); });
}

void Physics::Impl::ray_triggers(const btVector3& from, const btVector3& to, LayerMask mask,
                                 btCollisionWorld::RayResultCallback& cb) {
    update_trees();
    struct OnRay final : btDbvt::ICollide {
        const Impl* im = nullptr;
        btTransform from_t, to_t;
        btCollisionWorld::RayResultCallback* cb = nullptr;
        void Process(const btDbvtNode* n) override {
            auto* e = static_cast<ColliderEntry*>(n->data);
            if (!e->object) return;
            btCollisionWorld::rayTestSingle(from_t, to_t, e->object.get(), e->shape.get(),
                                            e->object->getWorldTransform(), *cb);
        }
    } on_ray;
    on_ray.im = this;
    on_ray.from_t = btTransform(btQuaternion::getIdentity(), from);
    on_ray.to_t = btTransform(btQuaternion::getIdentity(), to);
    on_ray.cb = &cb;
    for (int l = 0; l < 32; ++l) {
        if (!((mask >> l) & 1u)) continue;
        const btDbvt& t = trees[static_cast<size_t>(tree_of(true, l))];
        if (t.m_root) btDbvt::rayTest(t.m_root, from, to, on_ray);
    }
}

void Physics::Impl::overlap_triggers(const btCollisionShape& shape, const btTransform& at, LayerMask mask,
                                     std::vector<ColliderEntry*>& found) {
    update_trees();
    btVector3 lo, hi;
    shape.getAabb(at, lo, hi);
    std::vector<ColliderEntry*> near;
    Gather g;
    g.out = &near;
    for (int l = 0; l < 32; ++l) {
        if (!((mask >> l) & 1u)) continue;
        const btDbvt& t = trees[static_cast<size_t>(tree_of(true, l))];
        if (t.m_root) t.collideTV(t.m_root, btDbvtVolume::FromMM(lo, hi), g);
    }
    for (ColliderEntry* e : near)
        if (TestAabbAgainstAabb2(lo, hi, e->lo, e->hi) && shapes_touch(shape, at, *e->shape, placed_at(*e)))
            found.push_back(e);
}

} // namespace plat
