// The agents: one Detour crowd agent for each enabled NavAgent, steered along its own path.
#include "platform/nav/detail/nav_impl.h"

#include <algorithm>
#include <string>

namespace plat {

using namespace nav_detail;

// The crowd's filter slot for an area mask.
unsigned char Nav::Impl::filter_slot(AreaMask mask) {
    // A mask's position in filter_masks is also its filter number in the crowd, so agents with
    // equal masks share one filter and the order must not change.
    for (size_t i = 0; i < filter_masks.size(); ++i)
        if (filter_masks[i] == mask) return static_cast<unsigned char>(i);
    if (filter_masks.size() >= DT_CROWD_MAX_QUERY_FILTER_TYPE) {
        w.log().write("walkable mesh: more than " + std::to_string(DT_CROWD_MAX_QUERY_FILTER_TYPE) +
                      " different agent area masks; walking on every area");
        return 0;
    }
    filter_masks.push_back(mask);
    // Without a crowd the mask is just recorded; adopt writes it into the next one.
    if (crowd) set_filter(*crowd->getEditableFilter(static_cast<int>(filter_masks.size() - 1)), mask);
    return static_cast<unsigned char>(filter_masks.size() - 1);
}

dtCrowdAgentParams Nav::Impl::params_for(const NavAgent& a) {
    dtCrowdAgentParams p{};
    p.radius = std::max(a.radius, 0.01f);
    p.height = std::max(a.height, 0.01f);
    p.maxAcceleration = std::max(a.acceleration, 0.0f);
    // A stopped agent keeps its target and path and merely gets a top speed of zero, so it can go
    // on later without planning again.
    p.maxSpeed = a.is_stopped ? 0.0f : std::max(a.speed, 0.0f);
    // Both ranges grow with the agent: a radius of 0.5 looks 6 units around for neighbours and 15
    // ahead for shortcuts.
    p.collisionQueryRange = p.radius * 12.0f;
    p.pathOptimizationRange = p.radius * 30.0f;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;
    if (a.avoid_others) p.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
    p.separationWeight = 2.0f;
    p.obstacleAvoidanceType = 0;
    p.queryFilterType = filter_slot(static_cast<AreaMask>(a.area_mask));
    return p;
}

// Compares the fields that vary between agents. The two ranges follow from the radius and the rest
// is constant, so a new field in params_for that depends on the agent must be added here.
bool Nav::Impl::same(const dtCrowdAgentParams& x, const dtCrowdAgentParams& y) {
    return x.radius == y.radius && x.height == y.height && x.maxAcceleration == y.maxAcceleration &&
           x.maxSpeed == y.maxSpeed && x.updateFlags == y.updateFlags &&
           x.queryFilterType == y.queryFilterType;
}

// On failure the entry stays without an index, and update tries again on its next call.
bool Nav::Impl::place(AgentEntry& e) {
    NavAgent& a = *e.a;
    SceneObject& o = a.object();
    e.params = params_for(a);
    dtPolyRef ref = 0;
    float at[3];
    if (!snap(o.position(), static_cast<AreaMask>(a.area_mask), placement_extents, ref, at)) {
        // While the bake goes on its ground may still come.
        if (slicing) return false;
        if (!e.warned)
            w.log().write("agent on " + o.name + " is not on the walkable mesh: it waits where it is");
        e.warned = true;
        return false;
    }
    const int idx = crowd->addAgent(at, &e.params);
    if (idx < 0) {
        if (!e.warned) w.log().write("agent on " + o.name + ": the crowd is full");
        e.warned = true;
        return false;
    }
    e.idx = idx;
    // Cleared on success, so an agent that later loses its place is reported again.
    e.warned = false;
    e.target_sent = false;
    e.holding = false;
    if (a.update_position) o.set_position(from_floats(at));
    // Read back from the object even when its position is not ours to set, so the teleport check
    // starts from where it really is.
    e.placed_at = o.position();
    return true;
}

void Nav::Impl::unplace(AgentEntry& e) {
    // After drop_mesh there may be no crowd, and an entry that was not placed has no index to give
    // back.
    if (crowd && e.idx >= 0) crowd->removeAgent(e.idx);
    e.idx = -1;
    e.target_sent = false;
    e.holding = false;
}

void Nav::Impl::request(AgentEntry& e) {
    NavAgent& a = *e.a;
    const Vec3 before = e.target;
    // While holding, the crowd follows a velocity and has no path whose end could be dragged.
    const bool had = e.target_sent && !e.holding;
    e.target = a.destination_;
    e.target_sent = true;
    e.holding = false;
    // A target that moved a little (a chased player) drags the end of the path along instead of
    // planning it all again.
    dtCrowdAgent* ag = crowd->getEditableAgent(e.idx);
    if (had && ag->targetState == DT_CROWDAGENT_TARGET_VALID && distance(before, a.destination_) < 1.0f) {
        float want[3];
        to_floats(a.destination_, want);
        const dtQueryFilter* f = crowd->getFilter(ag->params.queryFilterType);
        if (ag->corridor.moveTargetPosition(want, query.get(), f)) {
            const Vec3 got = from_floats(ag->corridor.getTarget());
            // The dragged end can get stuck at a wall. It is accepted only within 0.1 of the wish,
            // measured flat because y is taken from the result; otherwise a full plan follows.
            if (distance(got, Vec3{a.destination_.x, got.y, a.destination_.z}) < 0.1f) {
                // The crowd's own target has to match the corridor's new end, or
                // replan_short_paths would take the path for a partial one.
                dtVcopy(ag->targetPos, ag->corridor.getTarget());
                ag->targetRef = ag->corridor.getLastPoly();
                return;
            }
        }
    }
    dtPolyRef ref = 0;
    float at[3];
    // The target stays marked as sent even if this fails, so it is not looked up every frame;
    // replan_short_paths clears the mark when new tiles arrive.
    if (!snap(a.destination_, static_cast<AreaMask>(a.area_mask), destination_extents, ref, at)) {
        // Not baked yet (or gone): wait here rather than walk on to the old one.
        crowd->resetMoveTarget(e.idx);
        return;
    }
    crowd->requestMoveTarget(e.idx, ref, at);
}

void Nav::Impl::replan_short_paths() {
    for (auto& ep : agents) {
        AgentEntry& e = *ep;
        if (e.idx < 0 || !e.target_sent || e.holding) continue;
        const dtCrowdAgent* ag = crowd->getAgent(e.idx);
        const bool none =
            ag->targetState == DT_CROWDAGENT_TARGET_NONE || ag->targetState == DT_CROWDAGENT_TARGET_FAILED;
        const bool partial =
            ag->targetState == DT_CROWDAGENT_TARGET_VALID && ag->corridor.getLastPoly() != ag->targetRef;
        // Clearing the mark makes the next update call request, which then skips the dragging
        // shortcut and plans in full.
        if (none || partial) e.target_sent = false;
    }
}

// Along the corners the crowd knows, then straight on to its target.
float Nav::Impl::path_left(const dtCrowdAgent& ag) const {
    Vec3 at = from_floats(ag.npos);
    float d = 0;
    bool reached_end = false;
    // The crowd knows just the next few corners, so the rest is a straight-line estimate. From
    // (0,0,0) over (3,0,0) and (3,0,4) to a target at (3,0,10) this gives 3 + 4 + 6 = 13.
    for (int i = 0; i < ag.ncorners; ++i) {
        const Vec3 c = from_floats(&ag.cornerVerts[i * 3]);
        d += distance(at, c);
        at = c;
        if (ag.cornerFlags[i] & DT_STRAIGHTPATH_END) reached_end = true;
    }
    if (!reached_end) d += distance(at, from_floats(ag.targetPos));
    return d;
}

// Runs in three steps: bring the crowd in line with the objects, advance it, then write the
// results back. Needs a crowd and a dt above zero, which animate sees to.
void Nav::Impl::update(float dt) {
    for (auto& ep : agents) {
        AgentEntry& e = *ep;
        NavAgent& a = *e.a;
        if (e.idx < 0 && !place(e)) continue;
        SceneObject& o = a.object();
        // Compared with the position recorded at the end of the last update, so the crowd's own
        // movement does not count as a jump.
        if (distance(o.position(), e.placed_at) > teleport_distance) {
            // Moved by someone else: start again from there.
            unplace(e);
            if (!place(e)) continue;
        }
        const dtCrowdAgentParams p = params_for(a);
        if (!same(p, e.params)) {
            e.params = p;
            crowd->updateAgentParameters(e.idx, &e.params);
        }
        if (!a.has_destination_) {
            if (e.target_sent) {
                crowd->resetMoveTarget(e.idx);
                e.target_sent = false;
                e.holding = false;
            }
            continue;
        }
        if (!e.target_sent || !(a.destination_ == e.target)) {
            // Within stopping distance a moving target does not make us start again.
            const bool close = e.holding && distance(o.position(), a.destination_) <= a.stopping_distance;
            if (close)
                e.target = a.destination_;
            else
                request(e);
        }
    }
    crowd->update(dt, nullptr);
    for (auto& ep : agents) {
        AgentEntry& e = *ep;
        if (e.idx < 0) continue;
        NavAgent& a = *e.a;
        const dtCrowdAgent* ag = crowd->getAgent(e.idx);
        if (!ag || !ag->active) continue;
        SceneObject& o = a.object();
        if (a.update_position) o.set_position(from_floats(ag->npos));
        e.placed_at = o.position();
        const Vec3 v = from_floats(ag->vel);
        // Below this speed the direction is too unsteady to turn towards.
        if (a.update_rotation && Vec3(v.x, 0, v.z).length() > 0.1f) {
            const float yaw = o.euler_angles().y;
            const float want = std::atan2(v.x, v.z) * rad2deg;
            // The turn is limited per frame: 20 degrees to go at 120 degrees per second and a dt
            // of 0.05 turns 6.
            const float turn =
                std::clamp(delta_angle(yaw, want), -a.angular_speed * dt, a.angular_speed * dt);
            o.set_rotation(Quat::angle_axis(yaw + turn, Vec3::up()));
        }
        if (ag->targetState == DT_CROWDAGENT_TARGET_VALID)
            e.remaining = path_left(*ag);
        else if (e.holding || ag->targetState == DT_CROWDAGENT_TARGET_VELOCITY)
            e.remaining = distance(o.position(), e.target);
        else
            e.remaining = a.has_destination_ ? distance(o.position(), a.destination_) : 0;
        // Brake in time to stand still at the stopping distance.
        const float braking = dtVdot2D(ag->vel, ag->vel) / (2 * std::max(a.acceleration, 0.1f));
        if (a.has_destination_ && !e.holding && a.stopping_distance > 0 &&
            ag->targetState == DT_CROWDAGENT_TARGET_VALID && e.remaining <= a.stopping_distance + braking) {
            const float still[3] = {0, 0, 0};
            crowd->requestMoveVelocity(e.idx, still);
            // The zero velocity replaces the crowd's path target, so this mark is what tells the
            // other methods that the agent has arrived and is not lost.
            e.holding = true;
        }
    }
}

int Nav::agent_count() const {
    int n = 0;
    for (const auto& e : impl_->agents) n += e->idx >= 0;
    return n;
}

void Nav::add(NavAgent& a) {
    // An id of zero means not registered, so adding an agent twice does nothing.
    if (a.id_ != 0) return;
    auto e = std::make_unique<AgentEntry>();
    e->id = impl_->next_id++;
    e->a = &a;
    a.id_ = e->id;
    // Entries live on the heap, so this pointer stays valid while the vector grows.
    impl_->by_id[e->id] = e.get();
    impl_->agents.push_back(std::move(e));
}

void Nav::remove(NavAgent& a) {
    Impl& im = *impl_;
    AgentEntry* e = im.find(a);
    if (!e) return;
    im.unplace(*e);
    im.by_id.erase(e->id);
    a.id_ = 0;
    // Erasing destroys the entry, so it comes after the steps that still read it.
    im.agents.erase(
        std::find_if(im.agents.begin(), im.agents.end(), [e](const auto& p) { return p.get() == e; }));
}

bool Nav::placed(const NavAgent& a) const {
    const AgentEntry* e = impl_->find(a);
    return e && e->idx >= 0;
}

Vec3 Nav::velocity(const NavAgent& a) const {
    const AgentEntry* e = impl_->find(a);
    if (!e || e->idx < 0 || !impl_->crowd) return {};
    return from_floats(impl_->crowd->getAgent(e->idx)->vel);
}

float Nav::remaining_distance(const NavAgent& a) const {
    const AgentEntry* e = impl_->find(a);
    if (!a.has_destination_) return 0;
    // An agent not yet placed has no path, so the straight line to its destination stands in.
    if (!e || e->idx < 0) return distance(a.object().position(), a.destination_);
    return e->remaining;
}

bool Nav::has_path(const NavAgent& a) const {
    const AgentEntry* e = impl_->find(a);
    if (!e || e->idx < 0 || !a.has_destination_ || !impl_->crowd) return false;
    const unsigned char s = impl_->crowd->getAgent(e->idx)->targetState;
    return e->holding || s == DT_CROWDAGENT_TARGET_VALID;
}

bool Nav::path_pending(const NavAgent& a) const {
    const AgentEntry* e = impl_->find(a);
    if (!a.has_destination_) return false;
    if (!e || e->idx < 0 || !impl_->crowd) return true;
    // A target not yet handed to the crowd counts as pending, including one that
    // replan_short_paths has put back.
    if (!e->target_sent) return true;
    const unsigned char s = impl_->crowd->getAgent(e->idx)->targetState;
    return s == DT_CROWDAGENT_TARGET_REQUESTING || s == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
           s == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}

void Nav::animate(float dt) {
    Impl& im = *impl_;
    // Written this way round, the test also turns away a dt that is not a number.
    if (im.agents.empty() || !(dt > 0)) return;
    // The first call may bake the whole scene at once if no bake was started on loading.
    if (!im.ensure_mesh(*this)) return;
    im.update(dt);
}

} // namespace plat
