// The spawn-point zombie's brain. On the host it hunts the first living player of its observation
// volume: idle, chase, attack, death. The other peers only glide their copy to where the host's
// snapshots put it; their phase follows from the snapshots' animation state and health.
#pragma once

#include "enemies/intelligence_navmesh.h"
#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/nav/nav_agent.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"

#include <vector>

class intelligence_observation;

class navmesh_targetonly : public plat::Component {
public:
    plat::Ref<plat::NavAgent> agent; // configured (or the object's own)
    AIState phase = AIState::idle;   // idle, attack, chase or death
    float Health = 0;                // configured base; times the power level at creation
    int state_number = 0;            // 0 at death; not otherwise used
    AIState state = AIState::idle;   // not used
    plat::Ref<plat::SceneObject> TARGET;
    float timer = 0;
    float powerlevel = 1;                             // configured, at least 1
    std::vector<plat::Ref<plat::Collider>> colliders; // configured: ragdoll colliders ...
    std::vector<plat::Ref<plat::Rigidbody>> ragdoll;  // ... and their bones, index-aligned
    plat::Ref<plat::Animator> anim;                   // configured: int "state", float "level"
    plat::Ref<intelligence_observation> obser_script; // configured
    plat::Vec3 current_pos;                           // the latest snapshot's position (other peers)
    plat::Vec3 current_rot;                           // not used

    static constexpr float attack_reach = 2.4f; // at this distance or nearer the zombie attacks
    static constexpr float glide = 2.7f;        // of the gap to the snapshot's position, per second
    static constexpr float ragdoll_time = 6;    // seconds a body lies before it freezes

    void describe(plat::Fields& f) override;
    void on_create() override;
    void on_enable() override;
    void on_update() override;

    void idle();
    void chase();
    void attack();
    void dead();
    // This peer became the host: the zombie stands where the last snapshot put it and hunts.
    void take_over();

    [[nodiscard]] float agent_speed() const;
    [[nodiscard]] float anim_level() const;

private:
    void take_observed();
    [[nodiscard]] bool target_alive() const;

    plat::Vec3 pos;
    float deathtimer = 0;
    float ragdoll_disabler = 0;
};
