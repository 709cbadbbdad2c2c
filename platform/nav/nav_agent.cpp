/*
 * Ties an agent component to its world's Nav service, which answers for its path and movement.
 * Enabling registers the agent and disabling removes it; the goal itself is kept in the component.
 * State queries look the service up on each call and fall back to false or zero when there is
 * none.
 */
#include "platform/nav/nav_agent.h"

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/nav/nav.h"

#include <cmath>

namespace plat {

PLAT_COMPONENT_IN(plat, NavAgent)

void NavAgent::on_enable() {
    world().service<Nav>().add(*this);
}

void NavAgent::on_disable() {
    // The destination stays: enabled again, the agent walks on to it.
    if (Nav* n = world().find_service<Nav>()) n->remove(*this);
}

bool NavAgent::set_destination(Vec3 p) {
    // Stops NaN and infinity before they reach the distance test or the mesh query.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        world().log().write("agent on " + object().name + ": destination is not a finite point; ignored");
        return false;
    }
    if (!in_simulation()) {
        world().log().write("agent on " + object().name + " is disabled: destination ignored");
        return false;
    }
    // A chased target moves a little every frame: close to the last good point is good enough.
    const bool near_last = has_destination_ && distance(p, destination_) < 0.5f;
    // With the last goal at x = 10, a move to 10.3 skips the mesh query and one to 10.5 makes it.
    // An area_mask of -1 converts to all_areas.
    if (!near_last && !world().service<Nav>().near_walkable(p, static_cast<AreaMask>(area_mask)))
        return false;
    destination_ = p;
    has_destination_ = true;
    return true;
}

bool NavAgent::set_destination(const SceneObject& target) {
    return set_destination(target.position());
}

void NavAgent::reset_path() {
    // destination_ keeps its old value, but the next set_destination no longer compares against
    // it.
    has_destination_ = false;
}

void NavAgent::warp(Vec3 p) {
    object().set_position(p); // the agent follows at its next update
}

bool NavAgent::on_mesh() const {
    const Nav* n = object().world().find_service<Nav>();
    return n && n->placed(*this);
}

bool NavAgent::has_path() const {
    const Nav* n = object().world().find_service<Nav>();
    return n && n->has_path(*this);
}

bool NavAgent::path_pending() const {
    const Nav* n = object().world().find_service<Nav>();
    return n && n->path_pending(*this);
}

// Zero alone does not prove arrival: it is also the answer without a service.
float NavAgent::remaining_distance() const {
    const Nav* n = object().world().find_service<Nav>();
    return n ? n->remaining_distance(*this) : 0.0f;
}

Vec3 NavAgent::velocity() const {
    const Nav* n = object().world().find_service<Nav>();
    return n ? n->velocity(*this) : Vec3{};
}

} // namespace plat
