#include "enemies/intelligence_navmesh.h"

#include "combat/stats.h"
#include "enemies/intelligence_observation.h"
#include "enemies/wave_mng.h"
#include "hud/fake_gravity.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/nav/nav.h"
#include "platform/net/net.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/physics.h"

PLAT_COMPONENT(intelligence_navmesh)

using plat::Vec3;

namespace {
constexpr float attack_reach = 1.8f;  // closer than this the zombie attacks
constexpr float arrived = 3;          // a roaming point this near is reached
constexpr float roam_radius = 100;    // how far a roaming point may lie
constexpr float destroy_after = 4;    // seconds a dead zombie lies before it goes
constexpr float turn_rate = 3;        // of the attack turn, per second
constexpr float attack_damage = 5;    // one blow of a zombie
constexpr int zombie_attacker_id = 1; // a zombie's blow names no player

bool is_host(plat::World& w) {
    return w.service<plat::Net>().is_host();
}
} // namespace

// agent, routine_, reported_ and destroying_ are not copied, because they belong to one running
// zombie; on_enable fills the first two afresh for the copy.
intelligence_navmesh::intelligence_navmesh(const intelligence_navmesh& o)
    : Component(o), target(o.target), OFFLINE(o.OFFLINE), state_number(o.state_number), state(o.state),
      playerspotted(o.playerspotted), anim(o.anim), obs(o.obs), detectable(o.detectable), timer(o.timer),
      idletime(o.idletime), roamtime(o.roamtime), walkspeed(o.walkspeed), runspeed(o.runspeed), dmg(o.dmg),
      TARGET(o.TARGET), hurtsound(o.hurtsound), idlesound(o.idlesound), roamsound(o.roamsound),
      detectsound(o.detectsound), startfakelerping(o.startfakelerping), fakelerp(o.fakelerp), owner(o.owner),
      obstacle(o.obstacle), pos(o.pos), deathtimer(o.deathtimer) {}

void intelligence_navmesh::describe(plat::Fields& f) {
    f("target", target)("OFFLINE", OFFLINE)("state_number", state_number)("state", state);
    f("playerspotted", playerspotted)("anim", anim)("obs", obs)("detectable", detectable)("timer", timer);
    f("idletime", idletime)("roamtime", roamtime)("walkspeed", walkspeed)("runspeed", runspeed)("dmg", dmg);
    f("TARGET", TARGET)("hurtsound", hurtsound)("idlesound", idlesound)("roamsound", roamsound);
    f("detectsound", detectsound)("startfakelerping", startfakelerping)("fakelerp", fakelerp);
    f("owner", owner)("obstacle", obstacle)("pos", pos);
}

void intelligence_navmesh::on_enable() {
    agent = get<plat::NavAgent>();
    // This test comes before the agent is switched on, so a peer that does not run the brain
    // leaves the agent as it was.
    if (!is_host(world()) && !OFFLINE) {
        set_enabled(false);
        return;
    }
    if (plat::NavAgent* a = agent.get()) a->set_enabled(true);
    routine_ = world().start_routine(*this, think());
}

void intelligence_navmesh::on_disable() {
    // Routines end only with their object: a disabled brain stops its own.
    if (routine_) world().stop_routine(routine_);
    // Cleared so that another disable does not try to stop a routine by an old handle.
    routine_ = 0;
}

plat::Routine intelligence_navmesh::think() {
    for (;;) {
        step();
        co_await plat::next_frame();
    }
}

void intelligence_navmesh::step() {
    // Done before the switch so that the handlers work with this step's target. A dead zombie
    // looks for no new one.
    if (state != AIState::death) take_observed();
    switch (state) {
    case AIState::idle:
        idling();
        break;
    case AIState::roaming:
        roaming();
        break;
    case AIState::attack:
        attack();
        break;
    case AIState::chase:
        chase();
        break;
    case AIState::death:
        dead();
        break;
    }
}

// Does the entry work of the new state and assigns it last. The order matters: the chase case
// compares the old state, so that a chase is logged when it begins from idle or roaming and not at
// each return from attack.
void intelligence_navmesh::changestateto(AIState a) {
    plat::Random& r = world().random();
    switch (a) {
    case AIState::idle:
        timer = r.range(1.0f, 10.0f);
        break;
    case AIState::chase:
        if (plat::AudioSource* audio = get<plat::AudioSource>()) audio->play_one_shot(detectsound, 1);
        if (state == AIState::idle || state == AIState::roaming)
            plat::log(who() + " starts a chase after " + (TARGET ? TARGET->name : std::string("nobody")));
        break;
    case AIState::roaming:
        timer = r.range(10.0f, 40.0f);
        getrandompoint();
        break;
    case AIState::attack:
    case AIState::death:
        break;
    }
    state = a;
}

void intelligence_navmesh::idling() {
    state_number = 1;
    set_anim_state(1);
    if (is_target_there_and_alive() && canseetarget()) changestateto(AIState::chase);
    // Runs after a sighting too: a timer that runs out in the same step wins.
    if (timer > 0)
        timer -= world().dt();
    else
        changestateto(AIState::roaming);
}

void intelligence_navmesh::roaming() {
    state_number = 2;
    set_anim_state(2);
    if (is_target_there_and_alive() && canseetarget()) changestateto(AIState::chase);
    if (timer > 0)
        timer -= world().dt();
    else
        changestateto(AIState::idle);
    if (plat::NavAgent* a = agent.get(); a && a->in_simulation()) a->set_destination(pos);
    // The agent has already been given its goal for this step, so a new point reaches it in the
    // next one.
    if (distance(object().position(), pos) <= arrived) getrandompoint();
}

void intelligence_navmesh::chase() {
    // Tested first because the distance and the destination below both dereference TARGET.
    if (!is_target_there_and_alive()) {
        changestateto(AIState::idle);
        return;
    }
    state_number = 3;
    set_anim_state(3);
    // No sight test here: once begun, a chase goes round corners.
    if (distance_to_target() >= attack_reach) {
        if (plat::NavAgent* a = agent.get(); a && a->in_simulation()) a->set_destination(*TARGET);
    } else {
        // Attack has no entry work in changestateto, so the state is set directly.
        state = AIState::attack;
    }
}

void intelligence_navmesh::attack() {
    if (!is_target_there_and_alive()) {
        changestateto(AIState::idle);
        return;
    }
    managerotation();
    state_number = 4;
    set_anim_state(4);
    // The same limit as in chase, and exactly 1.8 is out of reach in both, so the two states agree
    // about every distance.
    if (distance_to_target() >= attack_reach) changestateto(AIState::chase);
}

// Runs each step until the object is gone, so what may happen only once sits behind a flag:
// reported_ for the wave's count, destroying_ for the network destroy.
void intelligence_navmesh::dead() {
    state_number = 0;
    set_anim_state(0);
    if (plat::NavAgent* a = agent.get()) a->speed = 0;
    if (plat::CharacterController* c = get<plat::CharacterController>()) c->set_enabled(false);
    if (fake_gravity* g = get<fake_gravity>()) g->set_enabled(false);
    const bool host = is_host(world());
    if (!reported_ && host) {
        reported_ = true;
        if (wave_mng* w = wave_mng::ins.get(); w && w->made(object())) w->One_died();
    }
    deathtimer += world().dt();
    // deathtimer adds up frame times, so the body goes in the first step that takes the sum past 4
    // seconds.
    if (deathtimer > destroy_after && host && !destroying_) {
        destroying_ = true;
        world().service<plat::Net>().destroy(&object());
    }
}

// More than a question: a target with no health left is also handed to the observer's remove.
// TARGET itself stays set until take_observed finds a living player.
bool intelligence_navmesh::is_target_there_and_alive() {
    plat::SceneObject* t = TARGET.get();
    if (!t) return false;
    const stats* s = t->get<stats>();
    if (!s) return false; // its health cannot be read: not there
    if (s->health > 0) return true;
    if (intelligence_observation* o = obs.get()) o->remove(t);
    return false;
}

// The ray starts one unit above the body and runs parallel to the line between the two positions,
// with no range limit. What it hits is judged by tag alone, so another player standing in the way
// counts as a sighting too.
bool intelligence_navmesh::canseetarget() {
    if (!TARGET) return false;
    const Vec3 body = object().position();
    const Vec3 dir = TARGET->position() - body;
    if (dir.sqr_length() < 1e-8f) return false; // no direction to look in
    const auto hit =
        world().service<plat::Physics>().raycast(body + object().up() * 1.0f, dir.normalized(),
                                                 plat::unlimited, static_cast<plat::LayerMask>(detectable));
    if (!hit) return false;
    const std::string& tag = hit->tag();
    return tag == "Player" || tag == "otherplayer";
}

// Takes a random point within 100 units and moves it onto the walkable mesh. When no mesh point is
// found, pos keeps its old value and roaming goes on with the former goal.
Vec3 intelligence_navmesh::getrandompoint() {
    const Vec3 candidate = object().position() + world().random().inside_unit_sphere() * roam_radius;
    if (auto p = world().service<plat::Nav>().nearest_point(candidate, roam_radius, plat::walkable_areas))
        pos = *p;
    return pos;
}

void intelligence_navmesh::managerotation() {
    if (!TARGET) return;
    Vec3 dir = TARGET->position() - object().position();
    // Without the height difference the zombie turns level and does not tilt toward a target on a
    // slope or stair.
    dir.y = 0;
    if (dir.sqr_length() < 1e-8f) return; // straight above or below: no way to face
    // At 60 frames a second dt is about 0.0167, so a step covers about 5% of the turn that is
    // left: quick at first, then slower.
    object().set_rotation(
        plat::slerp(object().rotation(), plat::Quat::look_rotation(dir), world().dt() * turn_rate));
}

void intelligence_navmesh::on_late_update() {
    // The root motion the animation computed this frame sets how fast the agent walks; the body is
    // moved by the agent, never by the animation.
    plat::Animator* a = anim.get();
    plat::NavAgent* ag = agent.get();
    const float dt = world().dt();
    // A frame with dt 0 must leave here because dt is the divisor below. A dead zombie must leave
    // too, or the speed of 0 that dead() sets would be overwritten.
    if (!a || !ag || !a->active_and_enabled() || dt <= 0 || state == AIState::death) return;
    // For example, a root motion of 0.05 units in a frame of 0.02 seconds gives a speed of 2.5
    // units per second.
    ag->speed = a->delta_position().length() / dt;
}

// A blow counts only while the state is still attack, so one that comes after the zombie has gone
// back to chasing does nothing. The host alone sends it, which keeps one blow from being dealt
// once per peer.
void intelligence_navmesh::hit_target() {
    if (state != AIState::attack || !is_host(world())) return;
    plat::SceneObject* t = TARGET.get();
    // The identity is looked up on the root, so TARGET may be a child object of the character.
    plat::NetIdentity* id = t ? t->root()->get<plat::NetIdentity>() : nullptr;
    if (!id) {
        plat::log(who() + " attacks a target without a network identity");
        return;
    }
    id->rpc("getdmg", plat::RpcTarget::all, {attack_damage, zombie_attacker_id});
}

void intelligence_navmesh::take_over() {
    if (OFFLINE || active_and_enabled()) return; // it thought here all along
    if (state == AIState::death) {
        reported_ = true; // the last host counted it
    } else {
        // The streamed animation state says what the zombie was doing; its target is found again
        // by its observation volume, and idle and roaming start afresh.
        const int n = anim ? anim->get_int("state") : 1;
        const AIState was = n == 3   ? AIState::chase
                            : n == 4 ? AIState::attack
                            : n == 2 ? AIState::roaming
                                     : AIState::idle;
        if (was == AIState::chase || was == AIState::attack)
            state = was;
        else
            changestateto(was);
    }
    if (plat::NavAgent* a = get<plat::NavAgent>()) a->warp(object().position());
    plat::log(who() + " thinks on this peer now, in state " +
              plat::EnumNames<AIState>::names()[static_cast<size_t>(state)]);
    set_enabled(true);
}

void intelligence_navmesh::take_observed() {
    // A living target is kept (so a hit can turn the zombie); otherwise the first living observed
    // player is taken, one entry examined per step.
    if (TARGET)
        if (const stats* s = TARGET->get<stats>(); s && s->health > 0) return;
    // With no living player observed, TARGET keeps its old value, even a dead one;
    // is_target_there_and_alive then turns it away in the handlers.
    if (intelligence_observation* o = obs.get())
        if (plat::SceneObject* p = o->first_living()) TARGET = p;
}

void intelligence_navmesh::set_anim_state(int n) {
    if (plat::Animator* a = anim.get()) a->set_int("state", n);
}

std::string intelligence_navmesh::who() const {
    const plat::NetIdentity* id = get<plat::NetIdentity>();
    return object().name + (id ? " " + std::to_string(id->id) : std::string());
}

// TARGET must be set: chase and attack make sure of it with is_target_there_and_alive before they
// call this.
float intelligence_navmesh::distance_to_target() const {
    return distance(object().position(), TARGET->position());
}
