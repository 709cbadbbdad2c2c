/*
 * Runs a small state machine in a routine started by on_start: each frame it tests health, then
 * runs the step of the current state. Idle counts its time down and hands over to Patrol; nothing
 * here leads back or into the other three states.
 */
#include "enemies/ai_zombie.h"

#include "combat/stats.h"
#include "platform/core/world.h"

PLAT_COMPONENT(ai_zombie)

void ai_zombie::describe(plat::Fields& f) {
    f("state", state)("idle_time", idle_time)("owner", owner)("target", target);
}

void ai_zombie::on_start() {
    state = State::Idle;
    world().start_routine(*this, routine());
}

// A missing health component counts as dead, so the routine then ends at its first test.
bool ai_zombie::alive() const {
    const stats* s = get<stats>();
    return s && s->health > 0;
}

plat::Routine ai_zombie::routine() {
    while (alive()) {
        switch (state) {
        case State::Idle:
            Idle();
            break;
        case State::Patrol:
            Patrol();
            break;
        case State::Attack:
        case State::Aggro:
        case State::Feed:
            break;
        }
        co_await plat::next_frame();
    }
}

void ai_zombie::Idle() {
    idle_time -= world().dt();
    if (idle_time > 0) return;
    state = State::Patrol;
    idle_time = patrol_idle;
}

void ai_zombie::Patrol() {
    // A patrol has no way to go yet: a new empty path, said once rather than every frame.
    if (path_made_) return;
    navMeshPath.clear();
    path_made_ = true;
    plat::log(object().name + ": a new patrol path, with no corners");
}
