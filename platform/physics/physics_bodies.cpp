// Rigid bodies: one Bullet body per Rigidbody with its parts in a compound shape, its mass, drag
// and flags, and the service calls that add and remove bodies and read or set their velocities.
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/detail/physics_impl.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace plat {

using namespace phys;

btTransform Physics::Impl::part_transform(const BodyEntry& b, const ColliderEntry& e) const {
    // On the body's own object a part sits exactly where the body does. Worked out from the two
    // poses it would come out a rounding off each step the body stirs, which reshapes the body and
    // wakes it: a pickup lying on the floor would never sleep.
    if (e.c->object_ptr() == b.rb->object_ptr())
        return btTransform(btQuaternion::getIdentity(), bt(scale(e.c->center, e.pose.scale)));
    const Quat inv = b.pose.rot.inverse();
    const Vec3 at = e.pose.pos + e.pose.rot.rotate(scale(e.c->center, e.pose.scale));
    return btTransform(bt(inv * e.pose.rot), bt(inv.rotate(at - b.pose.pos)));
}

void Physics::Impl::rebuild_body(BodyEntry& b) {
    Rigidbody& rb = *b.rb;
    btVector3 lin(0, 0, 0), ang(0, 0, 0);
    // Read before b.kinematic is overwritten below: it asks what the old body was. One that was
    // kinematic hands on no velocity.
    const bool keep_velocity = b.body && !b.kinematic;
    if (b.body) {
        drop_joints_of(b);
        lin = b.body->getLinearVelocity();
        ang = b.body->getAngularVelocity();
        dyn.removeRigidBody(b.body.get());
        b.body.reset();
    }
    // Freed before the loop below, where build_shape() may replace shapes the old compound points
    // at.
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
            // A shape built for standalone use won't do here, since parts are built as convex
            // hulls.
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
        // Children are added in the order of parts, so a child index from Bullet is also an index
        // into parts; collider_of() relies on that.
        for (ColliderEntry* e : b.parts) b.compound->addChildShape(part_transform(b, *e), e->shape.get());
        shape = b.compound.get();
    }

    // Bullet expects mass 0 for a body it does not move, so a kinematic one keeps these zeros.
    float mass = 0;
    btVector3 inertia(0, 0, 0);
    if (!b.kinematic) {
        mass = rb.mass;
        // Written as a negation so that NaN is caught too. Only the local mass is replaced; b.mass
        // keeps the component's own value.
        if (!(mass > 0) || !std::isfinite(mass)) {
            w.log().write("rigid body on " + rb.object().name + ": mass " + std::to_string(rb.mass) +
                          " is not above 0; using 0.001");
            mass = 0.001f;
        }
        // An empty shape can't compute an inertia, so a body without parts gets a made-up one:
        // mass 10 gives 1 about each axis.
        if (b.compound)
            b.compound->calculateLocalInertia(mass, inertia);
        else
            inertia = btVector3(1, 1, 1) * (0.4f * mass * 0.25f);
        // Bullet takes zero inertia as unturnable, so torques have no effect.
        if (b.freeze) inertia = btVector3(0, 0, 0);
    }
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    info.m_startWorldTransform = btTransform(bt(b.pose.rot), bt(b.pose.pos));
    info.m_friction = 0.6f;
    info.m_restitution = 0;
    auto body = std::make_unique<btRigidBody>(info);
    // Cast to Node first, because node_of() reads the void pointer back as a Node.
    body->setUserPointer(static_cast<Node*>(&b));
    if (b.kinematic) {
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    } else {
        // Set before addRigidBody(), which would otherwise give the body the world's gravity.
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

void Physics::Impl::set_damping(BodyEntry& b, btRigidBody& body) {
    // Per step the speed is divided by (1 + drag * dt); Bullet keeps (1 - d)^dt of it per second.
    const float dt = fixed_dt > 0 ? fixed_dt : 0.02f;
    auto damping = [dt](float drag) {
        // Zero, negative and NaN drag all mean no damping.
        if (!(drag > 0)) return 0.0f;
        const float per_step = 1.0f / (1.0f + drag * dt);
        // With drag 1 and dt 0.02, per_step is about 0.980; over 50 steps 0.371 of the speed is
        // left, so the damping is about 0.629. The result depends on dt, so it holds only for the
        // step length it was computed with.
        return std::clamp(1.0f - std::pow(per_step, 1.0f / dt), 0.0f, 1.0f);
    };
    b.drag = b.rb->drag;
    b.angular_drag = b.rb->angular_drag;
    body.setDamping(damping(b.drag), damping(b.angular_drag));
}

// ---------------------------------------------------------------------------------------------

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
    // Constraints go first, then the body leaves the world, and only the erase at the end frees
    // it.
    im.drop_joints_of(*e);
    if (e->body) im.dyn.removeRigidBody(e->body.get());
    for (auto& c : im.colliders)
        if (c->body == e) {
            // Former parts go back to being unowned: resolve looks for another body, and reshape
            // is set because their shapes were built as parts.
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
    // No body yet: answer with the velocity set_velocity() stored, or zero if none was set.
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
    // Kinematic bodies follow their scene objects, so the value is dropped, not stored.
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
    // A frozen body is still woken, but its spin stays zero.
    e->body->setAngularVelocity(e->freeze ? btVector3(0, 0, 0) : bt(v));
    e->body->activate(true);
}

bool Physics::sleeping(const Rigidbody& b) const {
    const BodyEntry* e = impl_->find(b);
    // False as well when there is no body yet.
    return e && e->body && !e->body->isActive();
}

void Physics::wake(Rigidbody& b) {
    if (BodyEntry* e = impl_->find(b); e && e->body) e->body->activate(true);
}

} // namespace plat
