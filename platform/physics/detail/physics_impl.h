// The physics world's private side, shared by this folder's .cpp files only: the entries kept for
// colliders and bodies, the pair filters, and Physics::Impl with the steps of its work.
//
// The physics world on Bullet.
//
// Every collider that is not a part of a body has its own collision object, placed from its scene
// object before each step. A Rigidbody is one Bullet rigid body whose compound shape holds its parts.
// Collision objects carry a Node (collider entry or body entry) in their user pointer.
//
// Who meets whom (and only between layers that may touch, see Physics::set_layers_touch):
//   - trigger volumes are not in Bullet's world at all: they sit in trees of their own, one per layer
//     (and apart from the solid colliders of that layer), so rays and solid queries never walk them
//     and a volume looks only into the trees of the layers it may touch;
//   - Bullet's broadphase keeps a pair only when a moving body takes part (level geometry,
//     kinematic bones and controllers are never paired among themselves);
//   - Bullet's narrowphase runs a pair of a moving body with something solid that does not belong
//     to the same root object (a ragdoll does not fight itself); its contact manifolds give the
//     collision reports (a contact at a distance of zero or less: Bullet keeps near misses too);
//   - trigger pairs are found when one side moves out of its tree box, kept from step to step while
//     the boxes overlap, and tested by us after each step, shape against shape, yes or no: contact
//     generation with penetration depths (or with every triangle under a big volume) is wasted on
//     a trigger;
//   - colliders that stayed put for a while sleep; two sleepers are not tested again, so whatever
//     they reported last stands until one of them moves or leaves.
#pragma once

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/registry.h"
#include "platform/core/scene_object.h"
#include "platform/physics/collider.h"
#include "platform/physics/joint.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plat {

class World;

namespace phys {

inline constexpr float min_extent = 0.001f;

inline btVector3 bt(Vec3 v) {
    return {v.x, v.y, v.z};
}
inline btQuaternion bt(Quat q) {
    return {q.x, q.y, q.z, q.w};
}
inline Vec3 from_bt(const btVector3& v) {
    return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
}
inline Quat from_bt(const btQuaternion& q) {
    return {static_cast<float>(q.x()), static_cast<float>(q.y()), static_cast<float>(q.z()),
            static_cast<float>(q.w())};
}
inline bool finite3(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

struct Pose {
    Vec3 pos;
    Quat rot;
    Vec3 scale = Vec3::one();
    uintptr_t chain = 0; // changes when the object's line of parents does
};

// The world transform of an object in one walk up its parents.
Pose world_pose(const SceneObject& o);
bool finite_pose(const Pose& p);

inline uint64_t pair_key(uint32_t a, uint32_t b) {
    if (a > b) std::swap(a, b);
    return (static_cast<uint64_t>(a) << 32) | b;
}
inline uint32_t key_first(uint64_t k) {
    return static_cast<uint32_t>(k >> 32);
}
inline uint32_t key_second(uint64_t k) {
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
    // In the trigger trees: its leaf (a box with a margin), which tree, the tight box when last
    // placed.
    btDbvtNode* leaf = nullptr;
    int tree = -1;
    btVector3 lo{0, 0, 0}, hi{0, 0, 0};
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

// A joint and the constraint that stands for it while both its bodies are there.
struct JointEntry {
    uint32_t id = 0;
    Joint* joint = nullptr;
    std::unique_ptr<btTypedConstraint> constraint;
    const btRigidBody* a = nullptr; // the bodies it was made between
    const btRigidBody* b = nullptr;
};

inline const Node* node_of(const btCollisionObject* o) {
    return o ? static_cast<const Node*>(o->getUserPointer()) : nullptr;
}

inline bool is_moving_body(const Node* n) {
    return n && n->is_body && !static_cast<const BodyEntry*>(n)->kinematic;
}

inline bool is_trigger_node(const Node* n) {
    return n && !n->is_body && static_cast<const ColliderEntry*>(n)->trigger;
}

inline SceneObject* object_of(const Node* n) {
    if (!n) return nullptr;
    if (n->is_body) return static_cast<const BodyEntry*>(n)->rb->object_ptr();
    return static_cast<const ColliderEntry*>(n)->c->object_ptr();
}

// The collider behind a collision object and, for a body, the index of its compound child.
inline ColliderEntry* collider_of(const Node* n, int index) {
    if (!n) return nullptr;
    if (!n->is_body) return const_cast<ColliderEntry*>(static_cast<const ColliderEntry*>(n));
    const auto* b = static_cast<const BodyEntry*>(n);
    if (index >= 0 && index < static_cast<int>(b->parts.size())) return b->parts[index];
    return b->parts.size() == 1 ? b->parts[0] : nullptr;
}

// Which layers may touch which: one bit per layer in each layer's row, kept symmetric.
struct LayerMatrix {
    std::array<LayerMask, 32> rows;
    LayerMatrix() { rows.fill(all_layers); }
    [[nodiscard]] bool touch(int a, int b) const {
        return a >= 0 && a < 32 && b >= 0 && b < 32 && ((rows[a] >> b) & 1u) != 0;
    }
    [[nodiscard]] LayerMask row(int a) const { return a >= 0 && a < 32 ? rows[a] : 0; }
};

inline int layer_of(const Node* n) {
    const SceneObject* o = object_of(n);
    return o ? o->layer() : 0;
}

// Pairs worth keeping in Bullet's broadphase: a moving body's with what its layer may touch.
// A kinematic body that starts moving is added anew.
class PairFilter final : public btOverlapFilterCallback {
public:
    const LayerMatrix* layers = nullptr;
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const Node* a = node_of(static_cast<const btCollisionObject*>(p0->m_clientObject));
        const Node* b = node_of(static_cast<const btCollisionObject*>(p1->m_clientObject));
        if (!a || !b || is_trigger_node(a) || is_trigger_node(b)) return false;
        if (!is_moving_body(a) && !is_moving_body(b)) return false;
        return !layers || layers->touch(layer_of(a), layer_of(b));
    }
};

class Dispatcher final : public btCollisionDispatcher {
public:
    using btCollisionDispatcher::btCollisionDispatcher;
    const LayerMatrix* layers = nullptr;
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
        const Node* na = node_of(a);
        const Node* nb = node_of(b);
        if (!na || !nb) return false;
        if (is_trigger_node(na) || is_trigger_node(nb)) return false; // see Impl::test_trigger_pairs
        if (!is_moving_body(na) && !is_moving_body(nb)) return false;
        // The matrix may have changed since Bullet made the pair.
        if (layers && !layers->touch(layer_of(na), layer_of(nb))) return false;
        if (object_of(na)->root() == object_of(nb)->root()) return false;
        return btCollisionDispatcher::needsCollision(a, b);
    }
};

// A trigger pair whose tree boxes overlap, and whether it was reported entered.
struct TriggerPair {
    uint64_t key = 0;
    ColliderEntry* a = nullptr;
    ColliderEntry* b = nullptr;
    bool touching = false;
};

// Two placed shapes touch (distance zero or less).
bool shapes_touch(const btCollisionShape& a, const btTransform& ta, const btCollisionShape& b,
                  const btTransform& tb);

} // namespace phys

// ---------------------------------------------------------------------------------------------

struct Physics::Impl {
    World& w;
    btDefaultCollisionConfiguration config;
    phys::Dispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld dyn{&dispatcher, &broadphase, &solver, &config};
    phys::PairFilter filter;

    uint32_t next_id = 1;
    std::vector<std::unique_ptr<phys::ColliderEntry>> colliders; // in the order they were enabled
    std::vector<std::unique_ptr<phys::BodyEntry>> bodies;
    std::unordered_map<uint32_t, phys::ColliderEntry*> collider_by_id;
    std::unordered_map<uint32_t, phys::BodyEntry*> body_by_id;
    std::vector<std::unique_ptr<phys::JointEntry>> joints;
    bool resolve_pending = false;
    long synced_frame = -1;
    float fixed_dt = 0.02f;

    phys::LayerMatrix layers;
    bool requery_all = true; // the matrix changed: every collider looks for its pairs again

    // Trigger trees: [trigger * 32 + layer]; the pairs found in them.
    std::array<btDbvt, 64> trees;
    std::vector<phys::TriggerPair> trigger_pairs;
    std::unordered_map<uint64_t, uint32_t> pair_at; // key -> index in trigger_pairs
    std::set<uint64_t> contacts;                    // colliding pairs reported
    // Listener lists, one per depth of delivery (a callback may cause reports of its own).
    std::vector<std::vector<Ref<Component>>> listener_lists;
    size_t listener_depth = 0;

    explicit Impl(World& world);
    ~Impl() { clear(); }

    void clear();

    phys::ColliderEntry* find(const Collider& c) const {
        auto it = collider_by_id.find(c.id_);
        return it == collider_by_id.end() ? nullptr : it->second;
    }
    phys::BodyEntry* find(const Rigidbody& b) const {
        auto it = body_by_id.find(b.id_);
        return it == body_by_id.end() ? nullptr : it->second;
    }
    phys::ColliderEntry* collider(uint32_t id) const {
        auto it = collider_by_id.find(id);
        return it == collider_by_id.end() ? nullptr : it->second;
    }

    // --- shapes (physics_shapes.cpp) ----------------------------------------------------------

    // Builds the entry's shape for its object's scale (and as a convex hull when part of a body).
    void build_shape(phys::ColliderEntry& e, Vec3 s);

    // --- standalone collision objects (physics_colliders.cpp) ---------------------------------

    btTransform collider_transform(const phys::ColliderEntry& e, const phys::Pose& p) const;
    void make_object(phys::ColliderEntry& e);
    void drop_object(phys::ColliderEntry& e);

    // --- bodies (physics_bodies.cpp) ----------------------------------------------------------

    btTransform part_transform(const phys::BodyEntry& b, const phys::ColliderEntry& e) const;
    void rebuild_body(phys::BodyEntry& b);
    void set_damping(phys::BodyEntry& b, btRigidBody& body);

    // --- joints (joint.cpp) ---------------------------------------------------------------------

    void drop_joint(phys::JointEntry& j);
    // Before a body goes away or is rebuilt: its constraints must not outlive it.
    void drop_joints_of(const phys::BodyEntry& b);
    // Makes, remakes and drops constraints to match the bodies (after bodies are rebuilt).
    void sync_joints();

    // --- keeping up with the scene (physics_sync.cpp) -----------------------------------------

    phys::BodyEntry* body_for(const phys::ColliderEntry& e) const;
    // The object's pose, or the last good one (and a log line, once) when the game made it NaN.
    phys::Pose checked_pose(const SceneObject& o, const phys::Pose& last, bool& warned);
    void sync(bool before_step);
    void place(phys::ColliderEntry& e);
    // Which body each collider belongs to; builds and rebuilds what that changes.
    void resolve();
    void apply_pending();
    // Moving bodies put their objects where the step left them, parents before children.
    void write_back();

    // --- trigger trees and pairs (physics_triggers.cpp) ----------------------------------------

    // Where the collider stands in the simulation now, and whether it may have moved.
    [[nodiscard]] bool in_trees(const phys::ColliderEntry& e) const;
    [[nodiscard]] btTransform placed_at(const phys::ColliderEntry& e) const;
    [[nodiscard]] bool awake(const phys::ColliderEntry& e) const;
    // Puts every collider's leaf where it is; those that left their leaf look for new pairs.
    void update_trees();
    void drop_leaf(phys::ColliderEntry& e);
    void add_pair(phys::ColliderEntry& a, phys::ColliderEntry& b);
    void drop_pair(uint32_t index);
    // Pairs that began and ended touching in this step, in key order. Two sleepers keep what they
    // had; a pair whose boxes parted is dropped.
    void test_trigger_pairs(std::vector<uint64_t>& entered, std::vector<uint64_t>& left);
    [[nodiscard]] phys::TriggerPair* pair(uint64_t key);
    // Forgets the collider's pairs; the partners it was reported touching, in key order.
    void drop_pairs_of(const phys::ColliderEntry& e, std::vector<uint32_t>& touching_partners);
    // Trigger volumes a query asks for: on a ray, or touching a placed shape.
    void ray_triggers(const btVector3& from, const btVector3& to, LayerMask mask,
                      btCollisionWorld::RayResultCallback& cb);
    void overlap_triggers(const btCollisionShape& shape, const btTransform& at, LayerMask mask,
                          std::vector<phys::ColliderEntry*>& found);

    // --- reports (physics_reports.cpp) --------------------------------------------------------

    void remember_velocities();
    void report();

    // The listening components of the collider's object, and of its body's object when that is
    // another one, into `out`.
    static void listeners(const Collider& c, Listens kind, std::vector<Ref<Component>>& out);

    // A listener list for one delivery: reused from frame to frame, one per depth.
    class Listeners {
    public:
        Listeners(Impl& im, const Collider& c, Listens kind) : im_(im), depth_(im.listener_depth++) {
            if (im.listener_lists.size() <= depth_) im.listener_lists.emplace_back();
            listeners(c, kind, im.listener_lists[depth_]);
        }
        ~Listeners() {
            im_.listener_lists[depth_].clear();
            --im_.listener_depth;
        }
        Listeners(const Listeners&) = delete;
        Listeners& operator=(const Listeners&) = delete;
        // By index: a deeper delivery may move the lists about, never change this one.
        [[nodiscard]] size_t size() const { return im_.listener_lists[depth_].size(); }
        [[nodiscard]] Component* at(size_t i) const { return im_.listener_lists[depth_][i].get(); }

    private:
        Impl& im_;
        size_t depth_;
    };

    template <class Still> void deliver_trigger(bool enter, Collider& self, Collider& other, Still still) {
        Listeners list(*this, self, Listens::trigger);
        for (size_t i = 0; i < list.size(); ++i) {
            Component* comp = list.at(i);
            if (!comp || !comp->active_and_enabled()) continue;
            if (!still()) return;
            if (enter)
                listener_of<TriggerListener>(comp)->on_trigger_enter(other);
            else
                listener_of<TriggerListener>(comp)->on_trigger_exit(other);
        }
    }

    template <class Still> void deliver_collision(const Collision& c, Still still) {
        Listeners list(*this, *c.self, Listens::collision);
        for (size_t i = 0; i < list.size(); ++i) {
            Component* comp = list.at(i);
            if (!comp || !comp->active_and_enabled()) continue;
            if (!still()) return;
            listener_of<CollisionListener>(comp)->on_collision(c);
        }
    }

    // --- queries (physics_queries.cpp) --------------------------------------------------------

    void ensure_synced();
    // A ray's length when it has no end: past everything in the world.
    float reach(Vec3 origin);
};

} // namespace plat
