// Joints: a cone-twist constraint between two bodies, made when both are in the simulation and one
// of them moves, remade whenever either body is rebuilt.
#include "platform/physics/joint.h"

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/detail/physics_impl.h"

#include <BulletDynamics/ConstraintSolver/btConeTwistConstraint.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace plat {

// Turns each enabled joint into a Bullet constraint for as long as its two bodies allow one.
// Enabling a joint only registers an entry; sync_joints() later compares the entries with the
// current bodies and makes, keeps or drops each constraint. A constraint refers to both bodies, so
// it has to be dropped while they still exist, which is why the body code calls drop_joints_of()
// before it frees one.
PLAT_COMPONENT_IN(plat, Joint)

using namespace phys;

void Joint::describe(Fields& f) {
    f("connected_body", connected_body)("anchor", anchor)("axis", axis);
    f("swing_limit", swing_limit)("twist_limit", twist_limit);
}

void Joint::on_enable() {
    world().service<Physics>().add(*this);
}

void Joint::on_disable() {
    if (Physics* p = world().find_service<Physics>()) p->remove(*this);
}

bool Joint::engaged() const {
    const Physics* p = object().world().find_service<Physics>();
    return p && id_ != 0 && p->engaged(*this);
}

namespace {
float radians_within(float degrees) {
    // NaN and infinity give 0, as clamp would let a NaN through. Otherwise 45 gives about 0.785,
    // 200 is cut to 180 and gives pi, and -10 gives 0.
    if (!std::isfinite(degrees)) return 0;
    return std::clamp(degrees, 0.0f, 180.0f) * static_cast<float>(M_PI) / 180.0f;
}
} // namespace

void Physics::Impl::drop_joint(JointEntry& j) {
    if (!j.constraint) return;
    // The world holds a raw pointer to the constraint, so it is taken out before it is freed.
    dyn.removeConstraint(j.constraint.get());
    j.constraint.reset();
    j.a = j.b = nullptr;
}

void Physics::Impl::drop_joints_of(const BodyEntry& b) {
    if (!b.body) return;
    for (auto& j : joints)
        if (j->a == b.body.get() || j->b == b.body.get()) drop_joint(*j);
}

void Physics::Impl::sync_joints() {
    for (auto& jp : joints) {
        JointEntry& j = *jp;
        const Joint& joint = *j.joint;
        const Rigidbody* own = joint.object().get<Rigidbody>();
        const Rigidbody* other = joint.connected_body.get();
        const BodyEntry* ea = own && own->in_simulation() ? find(*own) : nullptr;
        const BodyEntry* eb = other && other->in_simulation() ? find(*other) : nullptr;
        const bool want = ea && eb && ea != eb && ea->body && eb->body && (!ea->kinematic || !eb->kinematic);
        if (!want) {
            drop_joint(j);
            continue;
        }
        // An equal address means the same body, because drop_joints_of() clears a and b before a
        // body is freed. Edits to the anchor, axis or limits wait until the constraint is next
        // made.
        if (j.constraint && j.a == ea->body.get() && j.b == eb->body.get()) continue;
        drop_joint(j);
        Vec3 axis = joint.axis;
        if (!finite3(axis) || axis.length() < 1e-6f) axis = Vec3{0, 1, 0};
        // Bullet twists about the frame's x axis, so x is turned onto the joint's axis: the
        // default (0, 1, 0) gives a quarter turn about z.
        const btQuaternion turn = shortestArcQuat(btVector3(1, 0, 0), bt(axis).normalized());
        const Vec3 anchor = finite3(joint.anchor) ? joint.anchor : Vec3{};
        const btTransform in_a(turn, bt(anchor));
        // The same world frame seen from the other body, so the poses at this moment count as no
        // swing and no twist.
        const btTransform in_b =
            eb->body->getWorldTransform().inverse() * ea->body->getWorldTransform() * in_a;
        auto c = std::make_unique<btConeTwistConstraint>(*ea->body, *eb->body, in_a, in_b);
        const float swing = radians_within(joint.swing_limit);
        c->setLimit(swing, swing, radians_within(joint.twist_limit));
        dyn.addConstraint(c.get(), true); // the two bodies pass through each other at the joint
        j.constraint = std::move(c);
        j.a = ea->body.get();
        j.b = eb->body.get();
    }
}

void Physics::add(Joint& j) {
    if (j.id_ != 0) return;
    Impl& im = *impl_;
    auto e = std::make_unique<JointEntry>();
    e->joint = &j;
    j.id_ = im.next_id++;
    e->id = j.id_;
    im.joints.push_back(std::move(e));
}

void Physics::remove(Joint& j) {
    Impl& im = *impl_;
    auto it =
        std::find_if(im.joints.begin(), im.joints.end(), [&j](const auto& e) { return e->joint == &j; });
    // Cleared even when no entry is found: clear() empties the list without touching the
    // components, and a stale id would make add() ignore this joint.
    j.id_ = 0;
    if (it == im.joints.end()) return;
    im.drop_joint(**it);
    im.joints.erase(it);
}

bool Physics::engaged(const Joint& j) const {
    for (const auto& e : impl_->joints)
        if (e->joint == &j) return e->constraint != nullptr;
    return false;
}

} // namespace plat
