#include "enemies/navmesh_targetonly.h"

#include "combat/stats.h"
#include "enemies/intelligence_observation.h"
#include "platform/core/world.h"
#include "platform/net/net.h"
#include "platform/physics/character_controller.h"

#include <algorithm>
#include <cmath>

PLAT_COMPONENT(navmesh_targetonly)

namespace {
constexpr size_t no_collider_bone = 8; // this bone of the ragdoll keeps its collider off
} // namespace

void navmesh_targetonly::describe(plat::Fields& f) {
    f("agent", agent)("phase", phase)("Health", Health)("state_number", state_number)("state", state);
    f("TARGET", TARGET)("timer", timer)("powerlevel", powerlevel)("colliders", colliders)("ragdoll", ragdoll);
    f("anim", anim)("obser_script", obser_script)("current_pos", current_pos)("current_rot", current_rot);
}

// The fraction of the power level is cut off: a base Health of 50 at level 2.7 becomes 100. This
// happens once, so a later change of powerlevel affects speed and animation but not Health.
void navmesh_targetonly::on_create() {
    // A power level below 1 makes a zombie that is dead at once.
    Health *= std::trunc(powerlevel);
}

void navmesh_targetonly::on_enable() {
    if (!agent) agent = get<plat::NavAgent>();
    // A copy on another peer is moved by the snapshots, never by its agent.
    if (!world().service<plat::Net>().is_host())
        if (plat::NavAgent* a = agent.get()) a->set_enabled(false);
}

// Level 1 gives 4.5, and the cap of 8 is reached at level 8.
float navmesh_targetonly::agent_speed() const {
    return std::min(powerlevel * 0.5f + 4, 8.0f);
}

// Level 1 gives 1.1, and the cap of 2 is reached at level 10.
float navmesh_targetonly::anim_level() const {
    return std::min(powerlevel / 10 + 1, 2.0f);
}

void navmesh_targetonly::on_update() {
    const float dt = world().dt();
    if (phase == AIState::death) {
        ragdoll_disabler += dt;
        if (ragdoll_disabler > ragdoll_time) {
            for (size_t i = 0; i < ragdoll.size(); ++i) {
                // colliders may be shorter than ragdoll, so its index is checked separately.
                if (i < colliders.size())
                    if (plat::Collider* c = colliders[i].get()) c->set_enabled(false);
                if (plat::Rigidbody* b = ragdoll[i].get()) b->is_kinematic = true;
            }
            // The frozen body needs no more updates, and this keeps the loop above from running
            // again.
            set_enabled(false);
        }
        return;
    }
    if (world().service<plat::Net>().is_host()) {
        take_observed();
        // This follows take_observed, so a living player at the front of the list replaces a dead
        // target without a pass through idle.
        if (TARGET && !target_alive()) {
            TARGET = {};
            idle();
        }
        plat::NavAgent* a = agent.get();
        // Set every frame, so the agent follows a changed powerlevel at once.
        if (a) a->speed = agent_speed();
        if (plat::SceneObject* t = TARGET.get()) {
            if (distance(object().position(), t->position()) <= attack_reach)
                attack();
            else
                chase();
        }
    } else if (current_pos != plat::Vec3{}) {
        // A current_pos of zero is read as no position received yet, and the copy stays put.
        // Otherwise it covers a share of the gap: at 0.02 s per frame that is 5.4 percent, so it
        // slows as it gets near.
        object().set_position(plat::lerp_unclamped(object().position(), current_pos, dt * glide));
    }
    if (plat::Animator* an = anim.get()) an->set_float("level", anim_level());
    // Checked last, so dead() overrides the phase and agent speed set earlier in this frame. The
    // phase it sets makes the next update return early, so this call happens once.
    if (Health <= 0) dead();
}

// The front entry wins even over a living TARGET; a null answer leaves TARGET as it was.
void navmesh_targetonly::take_observed() {
    // One entry a frame: the first living one is hunted, gone or dead ones leave the list.
    if (intelligence_observation* o = obser_script.get())
        if (plat::SceneObject* p = o->first_living()) TARGET = p;
}

bool navmesh_targetonly::target_alive() const {
    // A target whose health cannot be read counts as gone.
    const plat::SceneObject* t = TARGET.get();
    const stats* s = t ? t->get<stats>() : nullptr;
    return s && s->health > 0;
}

void navmesh_targetonly::take_over() {
    if (current_pos != plat::Vec3{}) object().set_position(current_pos);
    if (phase == AIState::death) return;
    if (plat::NavAgent* a = agent.get()) {
        a->set_enabled(true);
        a->warp(object().position());
    }
}

void navmesh_targetonly::idle() {
    phase = AIState::idle;
    if (plat::Animator* a = anim.get()) a->set_int("state", 0);
}

void navmesh_targetonly::chase() {
    if (plat::NavAgent* a = agent.get(); a && a->in_simulation() && TARGET) a->set_destination(*TARGET);
    phase = AIState::chase;
    if (plat::Animator* a = anim.get()) a->set_int("state", 2);
}

void navmesh_targetonly::attack() {
    phase = AIState::attack;
    if (plat::Animator* a = anim.get()) a->set_int("state", 3);
}

void navmesh_targetonly::dead() {
    state_number = 0;
    if (plat::Animator* a = anim.get()) {
        a->set_int("state", 0);
        // The animator must be off before the bones are released below, or it would go on posing
        // them against the physics.
        a->set_enabled(false);
    }
    deathtimer += world().dt();
    if (plat::NavAgent* a = agent.get()) {
        a->speed = 0;
        a->set_enabled(false);
    }
    for (size_t i = 0; i < ragdoll.size(); ++i) {
        plat::Rigidbody* b = ragdoll[i].get();
        if (!b) continue;
        if (plat::Collider* c = b->get<plat::Collider>()) c->set_enabled(i != no_collider_bone);
        b->is_kinematic = false; // the body falls
    }
    phase = AIState::death;
    // The upright body's own colliders go off, so the falling bones do not push against them.
    if (plat::CapsuleCollider* c = get<plat::CapsuleCollider>()) c->set_enabled(false);
    if (plat::CharacterController* c = get<plat::CharacterController>()) c->set_enabled(false);
    if (intelligence_observation* o = obser_script.get()) o->set_enabled(false);
    plat::log(object().name + " is dead");
}
