// The physics service itself: its world of Bullet objects, gravity, the counts, and the fixed step
// that syncs, simulates, writes back and reports. The design notes are in detail/physics_impl.h.
#include "platform/physics/physics.h"

#include "platform/core/world.h"
#include "platform/physics/detail/physics_impl.h"

#include <mutex>

namespace plat {

using namespace phys;

Physics::Impl::Impl(World& world) : w(world) {
    // Characters' bones move a few centimetres every step: a fatter box saves re-pairing them
    // at every one. Bullet keeps this margin for the whole process; set it once, before any
    // world of any thread uses it.
    static std::once_flag margin_set;
    std::call_once(margin_set, [] { gDbvtMargin = 0.5f; });
    filter.layers = &layers;
    dispatcher.layers = &layers;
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
        if (e->object && e->object->getBroadphaseHandle()) dyn.removeCollisionObject(e->object.get());
    trigger_pairs.clear();
    pair_at.clear();
    for (btDbvt& t : trees) t.clear();
    bodies.clear();
    colliders.clear();
    collider_by_id.clear();
    body_by_id.clear();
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

void Physics::set_layers_touch(int a, int b, bool touch) {
    Impl& im = *impl_;
    if (a < 0 || a >= 32 || b < 0 || b >= 32 || im.layers.touch(a, b) == touch) return;
    auto set = [&](int x, int y) {
        im.layers.rows[static_cast<size_t>(x)] = touch
                                                     ? im.layers.rows[static_cast<size_t>(x)] | layer_bit(y)
                                                     : im.layers.rows[static_cast<size_t>(x)] & ~layer_bit(y);
    };
    set(a, b);
    set(b, a);
    im.requery_all = true; // pairs between layers that may touch now are looked for again
}

bool Physics::layers_touch(int a, int b) const {
    return impl_->layers.touch(a, b);
}

void Physics::reset_layers() {
    impl_->layers = LayerMatrix{};
    impl_->requery_all = true;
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
