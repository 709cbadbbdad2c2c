// Colliders in the simulation: their own collision objects when they are not parts of a body, and
// the service calls that add, remove and reshape them.
#include "platform/physics/character_controller.h"
#include "platform/physics/detail/physics_impl.h"

#include <algorithm>
#include <iterator>

namespace plat {

using namespace phys;

// Gives colliders that belong to no body their own collision object, and handles colliders
// entering, changing and leaving. Adding and reshaping only set flags for a later resolve, while
// removal takes effect at once. Removal first detaches the collider from Bullet and from any body,
// then forgets its pairs and its entry, and only then calls listeners, so game code that runs
// there finds consistent lists.
btTransform Physics::Impl::collider_transform(const ColliderEntry& e, const Pose& p) const {
    const Vec3 at = p.pos + p.rot.rotate(scale(e.c->center, p.scale));
    return btTransform(e.controller ? btQuaternion::getIdentity() : bt(p.rot), bt(at));
}

void Physics::Impl::make_object(ColliderEntry& e) {
    if (!e.shape) return;
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(e.shape.get());
    o->setUserPointer(static_cast<Node*>(&e));
    int flags = e.controller ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    if (e.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    o->setCollisionFlags(flags);
    o->setWorldTransform(collider_transform(e, e.pose));
    e.placed_pos = e.pose.pos;
    e.placed_rot = e.pose.rot;
    e.placed = true;
    e.still = 0;
    o->setActivationState(ACTIVE_TAG);
    // A trigger stays out of Bullet's world: it lives in the trigger trees only.
    if (!e.trigger) dyn.addCollisionObject(o.get(), static_cast<int>(layer_bit(e.c->object().layer())), -1);
    e.object = std::move(o);
}

void Physics::Impl::drop_object(ColliderEntry& e) {
    if (!e.object) return;
    if (e.object->getBroadphaseHandle()) dyn.removeCollisionObject(e.object.get());
    e.object.reset();
}

// ---------------------------------------------------------------------------------------------

void Physics::add(Collider& c) {
    if (c.id_ != 0) return;
    Impl& im = *impl_;
    auto e = std::make_unique<ColliderEntry>();
    e->id = im.next_id++;
    e->c = &c;
    e->controller = dynamic_cast<CharacterController*>(&c) != nullptr;
    // Decided once, here: a controller is never a trigger, whatever its is_trigger says.
    e->trigger = !e->controller && c.is_trigger;
    e->pose = world_pose(c.object());
    // A pose that is not finite is replaced by the identity, but the parent chain is kept.
    if (!finite_pose(e->pose)) e->pose = Pose{Vec3{}, Quat{}, Vec3::one(), e->pose.chain};
    e->chain = e->pose.chain;
    c.id_ = e->id;
    im.collider_by_id[e->id] = e.get();
    im.colliders.push_back(std::move(e));
    im.resolve_pending = true;
}

void Physics::remove(Collider& c) {
    Impl& im = *impl_;
    ColliderEntry* e = im.find(c);
    if (!e) return;
    const uint32_t id = e->id;
    im.drop_object(*e);
    // The body's compound points at this collider's shape: rebuild it without before the shape goes.
    if (BodyEntry* body = e->body) {
        e->body = nullptr;
        im.rebuild_body(*body);
    }
    // Pairs it was in: the other sides hear that it left.
    im.drop_leaf(*e);
    std::vector<uint32_t> partners;
    im.drop_pairs_of(*e, partners);
    for (auto it = im.contacts.begin(); it != im.contacts.end();)
        it = (key_first(*it) == id || key_second(*it) == id) ? im.contacts.erase(it) : std::next(it);
    im.collider_by_id.erase(id);
    c.id_ = 0;
    im.colliders.erase(
        std::find_if(im.colliders.begin(), im.colliders.end(), [e](const auto& p) { return p.get() == e; }));
    for (uint32_t p : partners) {
        ColliderEntry* other = im.collider(p);
        if (!other) continue;
        im.deliver_trigger(false, *other->c, c, [&im, p] { return im.collider(p) != nullptr; });
    }
}

void Physics::reshape(Collider& c) {
    if (ColliderEntry* e = impl_->find(c)) {
        // Calls for a collider that is not registered do nothing; add() starts with this flag set
        // anyway.
        e->reshape = true;
        impl_->resolve_pending = true;
    }
}

} // namespace plat
