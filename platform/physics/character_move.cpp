// A character controller's move: its capsule swept through the world, out of whatever it was put
// into, sliding along walls, stepping up ledges and staying on the ground.
#include "platform/physics/character_move.h"

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/detail/physics_impl.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace plat {

using namespace phys;

namespace {

constexpr float contact_gap = 0.01f; // kept between a controller's capsule and what it touches

// Sweeps and overlaps of a controller's capsule: solid colliders that are not the character's own.
bool blocks_controller(const ColliderEntry* e, const SceneObject* self) {
    return e && e->c && !e->trigger && !e->c->object().is_descendant_of(self);
}

struct SweepCallback final : btCollisionWorld::ClosestConvexResultCallback {
    SweepCallback(const btVector3& from, const btVector3& to, const SceneObject* s)
        : ClosestConvexResultCallback(from, to), self(s), dir((to - from).normalized()) {}
    const SceneObject* self;
    btVector3 dir;

    bool needsCollision(btBroadphaseProxy* p) const override {
        const Node* n = node_of(static_cast<const btCollisionObject*>(p->m_clientObject));
        if (!n) return false;
        if (n->is_body) return !static_cast<const BodyEntry*>(n)->rb->object().is_descendant_of(self);
        return blocks_controller(static_cast<const ColliderEntry*>(n), self);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool world_normal) override {
        const btVector3 nrm =
            world_normal ? r.m_hitNormalLocal
                         : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // Surfaces we are moving along or away from do not stop us.
        if (nrm.dot(dir) > -1e-4f) return m_closestHitFraction;
        const Node* n = node_of(r.m_hitCollisionObject);
        if (n && n->is_body) {
            const int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            if (!blocks_controller(collider_of(n, index), self)) return m_closestHitFraction;
        }
        return ClosestConvexResultCallback::addSingleResult(r, world_normal);
    }
};

struct PenetrationCallback final : btCollisionWorld::ContactResultCallback {
    PenetrationCallback(const btCollisionObject* m, const SceneObject* s) : me(m), self(s) {}
    const btCollisionObject* me;
    const SceneObject* self;
    btVector3 push{0, 0, 0};
    btScalar deepest = 0;

    bool needsCollision(btBroadphaseProxy* p) const override {
        const Node* n = node_of(static_cast<const btCollisionObject*>(p->m_clientObject));
        if (!n) return false;
        if (n->is_body) return !static_cast<const BodyEntry*>(n)->rb->object().is_descendant_of(self);
        return blocks_controller(static_cast<const ColliderEntry*>(n), self);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0,
                             const btCollisionObjectWrapper* w1, int, int i1) override {
        const btScalar d = cp.getDistance();
        if (d >= -1e-4f) return 0;
        const bool me_first = w0->getCollisionObject() == me;
        const Node* n = node_of(me_first ? w1->getCollisionObject() : w0->getCollisionObject());
        if (n && n->is_body && !blocks_controller(collider_of(n, me_first ? i1 : i0), self)) return 0;
        // The normal on B points from B toward A: that is the way out for A.
        const btVector3 out = me_first ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
        if (-d > deepest) {
            deepest = -d;
            push = out * -d;
        }
        return 0;
    }
};

// A short ray for the ground beside a capsule's contact: solid colliders not the character's own.
struct GroundRay final : btCollisionWorld::ClosestRayResultCallback {
    GroundRay(const btVector3& from, const btVector3& to, const SceneObject* s)
        : ClosestRayResultCallback(from, to), self(s) {}
    const SceneObject* self;

    bool needsCollision(btBroadphaseProxy* p) const override {
        const Node* n = node_of(static_cast<const btCollisionObject*>(p->m_clientObject));
        if (!n) return false;
        if (n->is_body) return !static_cast<const BodyEntry*>(n)->rb->object().is_descendant_of(self);
        return blocks_controller(static_cast<const ColliderEntry*>(n), self);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool world_normal) override {
        if (r.m_hitFraction <= 0) return m_closestHitFraction;
        const Node* n = node_of(r.m_collisionObject);
        if (n && n->is_body) {
            const int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            if (!blocks_controller(collider_of(n, index), self)) return m_closestHitFraction;
        }
        return ClosestRayResultCallback::addSingleResult(r, world_normal);
    }
};

} // namespace

CharacterMove::CharacterMove(CharacterController& cc, Vec3 d) : cc_(cc) {
    Physics::Impl& im = *cc.world().service<Physics>().impl_;
    ColliderEntry* e = im.find(cc);
    if (e && !e->object) {
        im.sync(false); // enabled this frame: build it now
        e = im.find(cc);
    }
    if (!e || !e->object || !e->shape) {
        im.w.log().write("character controller on " + cc.object().name + " has no capsule yet: move ignored");
        return;
    }
    if (!finite3(d)) {
        im.w.log().write("character controller on " + cc.object().name +
                         ": move by a non-finite displacement ignored");
        return;
    }
    const Pose pose = world_pose(cc.object());
    if (!finite_pose(pose)) {
        im.w.log().write("character controller on " + cc.object().name +
                         " is at a point that is not a number: move ignored");
        return;
    }
    im_ = &im;
    entry_ = e;
    offset_ = pose.rot.rotate(scale(cc.center, pose.scale));
    start_ = pose.pos + offset_;
    p_ = start_;
    horizontal_ = {d.x, 0, d.z};
    up_move_ = std::max(d.y, 0.0f);
    down_move_ = std::max(-d.y, 0.0f);
    cos_slope_ = std::cos(std::clamp(cc.slope_limit, 0.0f, 90.0f) * deg2rad);
    feet_ = start_.y - cc.height * 0.5f * pose.scale.y;
    was_grounded_ = cc.grounded_;
    reach_ = was_grounded_ ? std::max(cc.skin_width, 2 * contact_gap) : 2 * contact_gap;
    placed_by_move_ = e->placed && pose.pos == e->placed_pos && e->moved_once;
}

int CharacterMove::run() {
    out_of_overlaps();
    up();
    sideways();
    down();
    return finish();
}

CharacterMove::Hit CharacterMove::sweep(Vec3 from, Vec3 delta) const {
    Hit h;
    const float len = delta.length();
    if (len < 1e-6f) return h;
    const btTransform a(btQuaternion::getIdentity(), bt(from)),
        b(btQuaternion::getIdentity(), bt(from + delta));
    SweepCallback cb(a.getOrigin(), b.getOrigin(), &cc_.object());
    im_->dyn.convexSweepTest(static_cast<btConvexShape*>(entry_->shape.get()), a, b, cb, 0);
    if (!cb.hasHit()) return h;
    h.hit = true;
    h.dist = static_cast<float>(cb.m_closestHitFraction) * len;
    h.normal = from_bt(cb.m_hitNormalWorld).normalized();
    h.point = from_bt(cb.m_hitPointWorld);
    return h;
}

Vec3 CharacterMove::slide(Vec3 pos, Vec3 motion, bool sideways, int& met) const {
    Vec3 rest = motion;
    for (int i = 0; i < 4 && rest.sqr_length() > 1e-12f; ++i) {
        const Hit h = sweep(pos, rest);
        if (!h.hit) {
            pos += rest;
            break;
        }
        const float len = rest.length();
        const float adv = std::max(0.0f, h.dist - contact_gap);
        pos += rest * (adv / len);
        rest = rest * (1.0f - adv / len);
        if (h.normal.y >= cos_slope_)
            met |= hit_below;
        else if (h.normal.y < -0.5f)
            met |= hit_above;
        else
            met |= hit_sides;
        Vec3 n = h.normal;
        if (sideways && n.y < cos_slope_) {
            // A wall or a slope too steep: slide along it without climbing.
            n.y = 0;
            n = n.normalized();
            if (n == Vec3{}) break;
        }
        rest = rest - n * dot(rest, n);
    }
    return pos;
}

// The capsule's round bottom rests on the edges of steps: an edge no higher than the step height
// above where the feet were, with walkable ground just beyond it, is ground to stand on.
bool CharacterMove::edge_of_ground(const Hit& h, Vec3 centre) const {
    Vec3 out{h.point.x - centre.x, 0, h.point.z - centre.z};
    if (out.sqr_length() < 1e-8f) return false;
    const Vec3 at = h.point + out.normalized() * 0.02f;
    const Vec3 from = at + Vec3::up() * 0.05f, to = at - Vec3::up() * 0.05f;
    GroundRay ray(bt(from), bt(to), &cc_.object());
    im_->dyn.rayTest(bt(from), bt(to), ray);
    return ray.hasHit() && ray.m_hitNormalWorld.normalized().y() >= cos_slope_;
}

bool CharacterMove::stands_on(const Hit& h, Vec3 centre) const {
    if (h.normal.y >= cos_slope_) return true;
    return h.normal.y > 0 && h.point.y - feet_ <= cc_.step_offset + contact_gap && edge_of_ground(h, centre);
}

// Out of anything we were placed into; a capsule left where its last move put it is clear.
void CharacterMove::out_of_overlaps() {
    if (!ready()) return;
    btCollisionObject& me = *entry_->object;
    for (int i = 0; i < 4 && !placed_by_move_; ++i) {
        me.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(p_)));
        PenetrationCallback pen(&me, &cc_.object());
        im_->dyn.contactTest(&me, pen);
        if (pen.deepest <= 0) break;
        p_ += from_bt(pen.push) + from_bt(pen.push.normalized()) * contact_gap;
    }
}

// 1. Up, by any upward motion.
void CharacterMove::up() {
    if (!ready() || up_move_ <= 0) return;
    const Hit h = sweep(p_, Vec3::up() * up_move_);
    p_.y += h.hit ? std::max(0.0f, h.dist - contact_gap) : up_move_;
    if (h.hit) flags_ |= hit_above;
}

// 2. Sideways along the ground; if a wall stops a grounded character, once more a step higher,
// kept when that goes farther and comes down onto something to stand on.
void CharacterMove::sideways() {
    if (!ready()) return;
    int met = hit_none;
    Vec3 along = slide(p_, horizontal_, true, met);
    if ((met & hit_sides) && was_grounded_ && cc_.step_offset > 0) {
        const Hit h = sweep(p_, Vec3::up() * cc_.step_offset);
        const float rise = h.hit ? std::max(0.0f, h.dist - contact_gap) : cc_.step_offset;
        int met_high = hit_none;
        const Vec3 high = slide(p_ + Vec3::up() * rise, horizontal_, true, met_high);
        const Vec3 dir = horizontal_.normalized();
        if (rise > 0 && dot(high - p_, dir) > dot(along - p_, dir) + 1e-4f) {
            const Hit land = sweep(high, Vec3::up() * -(rise + reach_));
            if (!land.hit || stands_on(land, high + Vec3::up() * -std::max(0.0f, land.dist - contact_gap))) {
                along = high;
                met = met_high;
                stepped_ = rise;
            }
        }
    }
    flags_ |= met;
    p_ = along;
}

// 3. Down: undo the step, then any downward motion; ground this close counts as touched. A move
// upward never snaps down: a take-off smaller than the skin still leaves the ground.
void CharacterMove::down() {
    if (!ready()) return;
    const float drop = stepped_ + down_move_;
    const bool rising = up_move_ > 0;
    // Only a character that stood on the ground is kept on it across the skin; in the air, a move
    // without a fall (the clip's root motion, say) finds the ground only where it already touches.
    const float probe = rising ? drop : drop + reach_;
    grounded_ = false;
    const Hit down = probe > 0 ? sweep(p_, Vec3::up() * -probe) : Hit{};
    if (down.hit && stands_on(down, p_ + Vec3::up() * -std::max(0.0f, down.dist - contact_gap))) {
        p_.y -= std::max(0.0f, std::min(down.dist - contact_gap, probe));
        grounded_ = !rising;
        flags_ |= hit_below;
    } else if (down.hit) {
        const float moved = std::max(0.0f, std::min(down.dist - contact_gap, drop));
        p_.y -= moved;
        flags_ |= hit_sides;
        // Beside an edge too high to stand on: along it, and ground within the probe's reach under
        // it is stood on as it would be without the edge.
        int met = hit_none;
        const Vec3 along_edge = probe - moved > 0 ? slide(p_, Vec3::up() * -(probe - moved), false, met) : p_;
        if (met & hit_below) {
            p_ = along_edge;
            grounded_ = !rising;
            flags_ |= met;
        } else if (drop - moved > 0) {
            p_ = slide(p_, Vec3::up() * -(drop - moved), false, flags_);
        }
    } else {
        p_.y -= drop;
    }
}

int CharacterMove::finish() {
    if (!ready()) return hit_none;
    SceneObject& obj = cc_.object();
    obj.set_position(p_ - offset_);
    entry_->pose = world_pose(obj);
    im_->place(*entry_);
    entry_->moved_once = true;
    cc_.grounded_ = grounded_;
    cc_.flags_ = flags_;
    const float dt = im_->w.clock().dt;
    cc_.velocity_ = dt > 0 ? (p_ - start_) / dt : Vec3{};
    return flags_;
}

} // namespace plat
