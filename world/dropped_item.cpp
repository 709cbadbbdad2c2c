#include "world/dropped_item.h"

#include "platform/core/world.h"
#include "platform/net/net.h"
#include "platform/physics/rigidbody.h"
#include "world/item_interactable.h"

#include <cmath>

PLAT_COMPONENT(dropped_item)

namespace {
// Slower than this, in metres (or radians) per second, for this long, and it lies where it is.
constexpr float still_speed = 0.05f;
constexpr float still_time = 0.25f;
} // namespace

void dropped_item::operations(plat::Ops<dropped_item>& o) {
    o.remote("take", &dropped_item::take, plat::From::anyone);
    o.remote("taken_by", &dropped_item::taken_by, plat::From::host);
    o.remote("landed", &dropped_item::landed, plat::From::owner);
}

bool dropped_item::networked() const {
    const auto* id = get<plat::NetIdentity>();
    return id && !id->is_scene() && world().service<plat::Net>().find(id->id) == id;
}

bool dropped_item::mine() const {
    const auto* id = get<plat::NetIdentity>();
    return id && id->is_mine();
}

void dropped_item::on_fixed_update() {
    if (!networked()) return;
    const bool owner = mine();
    const bool new_owner = owner && !was_mine_;
    was_mine_ = owner;
    if (resting_) {
        // What its last owner said goes no further than the peers that heard it: later joiners
        // learn where it lies from the one who has it now.
        if (new_owner) tell_where();
        return;
    }
    auto* body = get<plat::Rigidbody>();
    if (!body) return;
    // Only the owner's copy falls; the others are put where it is. A new owner (its creator left
    // while it flew) lets its copy fall on from there.
    if (body->is_kinematic == owner) {
        body->is_kinematic = !owner;
        still_ = 0;
    }
    if (!owner) return;
    const bool still =
        body->velocity().length() < still_speed && body->angular_velocity().length() < still_speed;
    still_ = still ? still_ + world().clock().fixed_dt : 0;
    if (still_ < still_time) return;
    // It lies here for good, on this peer as on every other: nothing settles it any further.
    resting_ = true;
    body->is_kinematic = true;
    tell_where();
}

void dropped_item::tell_where() {
    const plat::Quat q = object().rotation();
    get<plat::NetIdentity>()->rpc("landed", plat::RpcTarget::others,
                                  {object().position(), plat::Vec3{q.x, q.y, q.z}, q.w}, true);
}

void dropped_item::on_stream(plat::NetStream& s) {
    if (s.writing()) {
        // Only while it flies: its resting place goes out once, kept for later joiners.
        if (resting_) return;
        s.write(object().position());
        s.write(object().rotation());
        return;
    }
    plat::Vec3 at;
    plat::Quat q;
    if (s.read(at) && s.read(q) && !resting_) put(at, q);
}

void dropped_item::landed(plat::Vec3 at, plat::Vec3 turn, float turn_w) {
    if (put(at, plat::Quat{turn.x, turn.y, turn.z, turn_w})) resting_ = true;
}

bool dropped_item::put(plat::Vec3 at, plat::Quat q) {
    if (mine()) return false;
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z) || !std::isfinite(len) ||
        std::abs(len - 1) > 1e-3f) {
        plat::log("dropped_item " + object().name + ": a place or turn that is not one; dropped");
        return false;
    }
    if (auto* body = get<plat::Rigidbody>()) body->is_kinematic = true;
    object().set_position(at);
    object().set_rotation(q);
    return true;
}

void dropped_item::claim(const pickup_claim& how) {
    if (!networked() || taken_) return;
    claim_ = how;
    get<plat::NetIdentity>()->rpc("take", plat::RpcTarget::host);
}

void dropped_item::take() {
    plat::Net& net = world().service<plat::Net>();
    if (!net.is_host()) {
        plat::log("take of " + object().name + ": this peer is not the host; dropped");
        return;
    }
    if (taken_) {
        plat::log("take of " + object().name + ": taken already; actor " + std::to_string(net.sender()) +
                  " gets nothing");
        return;
    }
    get<plat::NetIdentity>()->rpc("taken_by", plat::RpcTarget::all, {net.sender()});
    net.destroy(&object());
}

void dropped_item::taken_by(int taker) {
    if (taken_) return;
    taken_ = true; // the host's removal follows
    if (taker != world().service<plat::Net>().actor()) return;
    const auto* ii = get<item_interactable>();
    if (!ii) return;
    hand_over(ii->name, claim_.value_or(pickup_claim{}));
}
