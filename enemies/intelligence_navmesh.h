// The wave zombie's brain: walks the walkable mesh with its agent through five states (idle,
// roaming, chase, attack, death). It thinks only on the host peer unless OFFLINE is set; the other
// peers show the zombie through its state stream (ai_sync).
#pragma once

#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/nav/nav_agent.h"

#include <cstdint>
#include <string>

enum class AIState : int32_t { idle = 0, roaming = 1, attack = 2, chase = 3, death = 4 };
PLAT_ENUM_NAMES(AIState, "idle", "roaming", "attack", "chase", "death")

class intelligence_observation;

class intelligence_navmesh : public plat::Component {
public:
    plat::Ref<plat::SceneObject> target; // configured; not read
    bool OFFLINE = false;                // configured: think on every peer
    int state_number = 0; // mirror of the animation "state": 1 idle 2 roaming 3 chase 4 attack 0 death
    AIState state = AIState::idle;
    bool playerspotted = false;
    plat::Ref<plat::Animator> anim;          // configured
    plat::Ref<intelligence_observation> obs; // configured
    int detectable = 0;                      // configured: layer mask of the sight ray
    float timer = 0;                         // seconds left in idle or roaming
    float idletime = 0, roamtime = 0;        // not read by this brain
    float walkspeed = 0, runspeed = 0;       // not read: speed comes from root motion
    int dmg = 0;                             // not read
    plat::Ref<plat::SceneObject> TARGET;     // the player being hunted
    plat::Sound hurtsound;                   // played by stats on every hit
    plat::Sound idlesound, roamsound;        // not played
    plat::Sound detectsound;                 // configured: every entry into chase
    bool startfakelerping = false;
    plat::Vec3 fakelerp;
    plat::Ref<plat::SceneObject> owner; // configured: the spawn point that made it, if any
    bool obstacle = false;
    plat::Vec3 pos; // roaming destination

    intelligence_navmesh() = default;
    // A copy thinks for itself: no routine, no agent, nothing reported yet.
    intelligence_navmesh(const intelligence_navmesh& o);

    void describe(plat::Fields& f) override;
    void on_enable() override;
    void on_disable() override;
    void on_late_update() override;

    void changestateto(AIState a);
    [[nodiscard]] bool is_target_there_and_alive();
    [[nodiscard]] bool canseetarget();
    plat::Vec3 getrandompoint();
    void managerotation();

    // The attack event of the zombie's model: on the host, during an attack, 5 damage to TARGET.
    void hit_target();
    // This peer became the host: think again from what the last host's stream said.
    void take_over();

    [[nodiscard]] float seconds_dead() const { return deathtimer; }
    [[nodiscard]] plat::NavAgent* nav_agent() const { return agent.get(); }

private:
    plat::Routine think();
    void step();
    void idling();
    void roaming();
    void chase();
    void attack();
    void dead();
    void take_observed(); // the first living observed player becomes TARGET
    void set_anim_state(int n);
    [[nodiscard]] float distance_to_target() const;
    [[nodiscard]] std::string who() const; // for log lines: name and network id

    plat::Ref<plat::NavAgent> agent;
    float deathtimer = 0;
    plat::RoutineId routine_ = 0;
    bool reported_ = false;   // its death was counted by the waves
    bool destroying_ = false; // the network destroy was asked for
};
