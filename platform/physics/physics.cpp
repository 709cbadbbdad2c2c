// The physics service itself: its world of Bullet objects, gravity, the counts, and the fixed step
// that syncs, simulates, writes back and reports. The design notes are in physics_impl.h.
#include "platform/physics/physics.h"

#include "platform/core/world.h"
#include "platform/physics/physics_impl.h"

#include <mutex>

namespace plat {

using namespace phys;

Physics::Impl::Impl(World& world) : w(world) {
    // Characters' bones move a few centimetres every step: a fatter box saves re-pairing them
    // at every one. Bullet keeps this margin for the whole process; set it once, before any
    // world of any thread uses it.
    static std::once_flag margin_set;
    std::call_once(margin_set, [] { gDbvtMargin = 0.5f; });
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    dyn.setForceUpdateAllAabbs(false);
    dyn.setGravity(btVector3(0, -9.81f, 0));
}

void Physics::Impl::clear() {
    for (auto& j : joints) drop_joint(*j);
    joints.clear();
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

// ---------------------------------------------------------------------------------------------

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
