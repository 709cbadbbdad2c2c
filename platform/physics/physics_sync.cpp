// Keeping the simulation up with the scene: reading objects' poses, placing colliders and bodies,
// finding which body each collider belongs to, and writing moving bodies back after a step.
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/detail/physics_impl.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace plat {

namespace {

constexpr int sleep_after_steps = 25; // a collider still for this long stops being re-tested
constexpr int max_depth = 64;

// Counts the parents above an object, 0 for a root; write_back() sorts by it.
int depth_of(const SceneObject& o) {
    int d = 0;
    for (const SceneObject* p = o.parent(); p; p = p->parent()) ++d;
    return d;
}

} // namespace

namespace phys {

// The world transform of an object in one walk up its parents.
Pose world_pose(const SceneObject& o) {
    // The walk up gathers the objects from this one to the root, and the way back down composes
    // their local transforms from the root. On the way up sig mixes in the address of each object
    // in order, so a change of parent anywhere along the chain shows as a different value, and
    // sync() then looks for the collider's body again.
    const SceneObject* chain[max_depth];
    int n = 0;
    uintptr_t sig = 1469598103934665603ull & UINTPTR_MAX;
    for (const SceneObject* p = &o; p; p = p->parent()) {
        if (n == max_depth) {
            // With more than max_depth objects in the chain, the pose comes from the object's own
            // accessors, and sig covers only the nearest 64.
            Pose deep{o.position(), o.rotation(), o.lossy_scale(), sig};
            return deep;
        }
        chain[n++] = p;
        sig = (sig ^ reinterpret_cast<uintptr_t>(p)) * 1099511628211ull;
    }
    Pose w{chain[n - 1]->local_position, chain[n - 1]->local_rotation, chain[n - 1]->local_scale, sig};
    for (int i = n - 2; i >= 0; --i) {
        const SceneObject* c = chain[i];
        // The position needs the parent's rotation and scale, so it is worked out before the next
        // two lines fold in the child's. A child at (1, 0, 0) under an unturned parent at (5, 0,
        // 0) with scale 2 lands at x = 7.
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

} // namespace phys

using namespace phys;

BodyEntry* Physics::Impl::body_for(const ColliderEntry& e) const {
    // The nearest Rigidbody in the simulation, on the object itself or above it, owns the
    // collider; one that is not in the simulation is passed over and the search goes on upwards.
    // Controllers and triggers belong to no body, so resolve() gives them a collision object of
    // their own.
    if (e.controller || e.trigger) return nullptr;
    for (SceneObject* o = e.c->object_ptr(); o; o = o->parent())
        if (Rigidbody* rb = o->get<Rigidbody>(); rb && rb->in_simulation()) return find(*rb);
    return nullptr;
}

// The object's pose, or the last good one (and a log line, once) when the game made it NaN.
Pose Physics::Impl::checked_pose(const SceneObject& o, const Pose& last, bool& warned) {
    const Pose p = world_pose(o);
    if (finite_pose(p)) {
        warned = false;
        return p;
    }
    if (!warned)
        w.log().write("physics: " + o.name + " is placed at a point that is not a number; left where it was");
    warned = true;
    Pose kept = last;
    // The chain comes from the parents and not from the bad numbers, so it is taken over even now
    // and a new parent is still noticed.
    kept.chain = p.chain;
    return kept;
}

// Works in passes whose order matters. Poses and settings are read first, bodies before colliders
// because a part may borrow its body's pose. Then resolve() settles ownership, colliders without a
// body are rebuilt or moved, and bodies follow. Joints come after the bodies they may depend on,
// and the waiting forces and velocities are handed over last, and only before a step, so that they
// reach bodies already rebuilt.
void Physics::Impl::sync(bool before_step) {
    // Look at what changed: the bodies' settings; shapes, trigger flags, parents, scale.
    for (auto& bp : bodies) {
        BodyEntry& b = *bp;
        const Rigidbody& rb = *b.rb;
        // A difference in these settings rebuilds the whole body; the two drags are updated in
        // place further down.
        if (rb.is_kinematic != b.kinematic || rb.use_gravity != b.gravity || rb.freeze_rotation != b.freeze ||
            rb.mass != b.mass)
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
        // Scale is worked into the shape's geometry, so a new scale needs a new shape and not just
        // a new placement.
        if (e.key != e.c->shape_key() || !(e.built_scale == e.pose.scale)) e.reshape = true;
        if (e.resolve) resolve_pending = true;
    }
    if (resolve_pending) resolve();

    for (auto& ep : colliders) {
        ColliderEntry& e = *ep;
        if (e.body) {
            // A part's shape sits in its body's compound, so the body is rebuilt instead of the
            // part alone.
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
            // Testing with == sets the sleeping state once, on the 25th unmoved pass in a row;
            // place() sets the count back to 0 and makes the object active again.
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
        // These hold the object's pose as last written or followed, so a difference means that
        // something other than the simulation has moved the object since.
        const bool moved = !(b.pose.pos == b.written_pos && b.pose.rot == b.written_rot);
        if (moved) {
            // Kinematic bodies follow their objects; a moving body was put somewhere by the game.
            const btTransform t(bt(b.pose.rot), bt(b.pose.pos));
            b.body->setWorldTransform(t);
            // For a dynamic body both transforms jump together, so the jump is not taken for
            // motion. A kinematic body keeps the old one, because Bullet works out its speed from
            // the difference between the two and pushes other bodies with it.
            if (!b.kinematic) b.body->setInterpolationWorldTransform(t);
            b.body->activate(true);
            b.written_pos = b.pose.pos;
            b.written_rot = b.pose.rot;
        }
        bool parts_moved = false;
        for (ColliderEntry* e : b.parts) {
            const btTransform t = part_transform(b, *e);
            if (!(b.compound->getChildTransform(e->part) == t)) {
                // Passing false skips the compound's bounds here; they are recalculated once after
                // all the parts.
                b.compound->updateChildTransform(e->part, t, false);
                parts_moved = true;
            }
        }
        if (parts_moved) {
            b.compound->recalculateLocalAabb();
            b.body->activate(true);
        }
        // The broad phase would otherwise go on using the bounds from before the move.
        if (moved || parts_moved) dyn.updateSingleAabb(b.body.get());
    }
    sync_joints();
    if (before_step) apply_pending();
    synced_frame = w.clock().frame;
}

void Physics::Impl::place(ColliderEntry& e) {
    e.object->setWorldTransform(collider_transform(e, e.pose));
    e.placed_pos = e.pose.pos;
    e.placed_rot = e.pose.rot;
    e.placed = true;
    e.still = 0;
    if (!e.controller && !(e.object->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT))
        e.object->setCollisionFlags((e.object->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                                    btCollisionObject::CF_KINEMATIC_OBJECT);
    e.object->setActivationState(ACTIVE_TAG);
    if (e.object->getBroadphaseHandle()) dyn.updateSingleAabb(e.object.get());
}

// Which body each collider belongs to; builds and rebuilds what that changes.
void Physics::Impl::resolve() {
    resolve_pending = false;
    for (auto& ep : colliders) {
        ColliderEntry& e = *ep;
        if (!e.resolve) continue;
        e.resolve = false;
        BodyEntry* b = body_for(e);
        // A change of owner alters the compound of both the old and the new body, so both are
        // marked for a rebuild, and the collider gives up its own object and its part number.
        if (b != e.body) {
            if (e.body) e.body->rebuild = true;
            if (b) b->rebuild = true;
            drop_object(e);
            e.body = b;
            e.part = -1;
            e.reshape = true;
        }
        if (!e.body && !e.object) {
            // build_shape() clears reshape, so the next pass of sync() does not build this
            // collider a second time.
            build_shape(e, e.pose.scale);
            make_object(e);
        }
    }
    // This waits until every collider has its owner, so a body that gains or loses several parts
    // is rebuilt once for all of them.
    for (auto& b : bodies)
        if (b->rebuild) rebuild_body(*b);
}

void Physics::Impl::apply_pending() {
    for (auto& bp : bodies) {
        BodyEntry& b = *bp;
        Rigidbody& rb = *b.rb;
        if (!b.body || b.kinematic) {
            // Requests to a kinematic body are dropped, not kept; otherwise everything piled up
            // would hit at once when the body turned dynamic.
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
        // Comes after the set velocity, so changes add to it: a velocity set to (0, 0, 5) and an
        // impulse worth (0, 2, 0) leave (0, 2, 5).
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
void Physics::Impl::write_back() {
    // Setting a parent's world pose carries its children along, so a child with its own body has
    // to be written after it. Bodies that are not active have not moved and are left out.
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
            w.log().write("physics: the body of " + b->rb->object().name + " went out of the world; reset");
            b->body->setWorldTransform(btTransform(bt(b->written_rot), bt(b->written_pos)));
            b->body->setLinearVelocity(btVector3(0, 0, 0));
            b->body->setAngularVelocity(btVector3(0, 0, 0));
            continue;
        }
        SceneObject& o = b->rb->object();
        o.set_position(from_bt(t.getOrigin()));
        o.set_rotation(from_bt(t.getRotation()));
        // The pose is read back the way sync() will read it. Rounding in the trip through local
        // values would otherwise look like a move by the game, and the body would be teleported
        // and woken.
        const Pose p = world_pose(o);
        b->written_pos = p.pos;
        b->written_rot = p.rot;
    }
}

} // namespace plat
