// A zombie brain for a body without path-finding: the wave zombie's machine (idle, roaming, chase,
// attack, death), walking with its character controller straight along its facing, turning away
// from obstacles, and giving up a chase as soon as it loses sight of its target. It thinks on the
// host only unless `offline` is set. It dies when its health component reaches 0.
#pragma once

#include "enemies/intelligence_navmesh.h"
#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/core/routine.h"

class intelligence_observation;

class intelligence_plus : public plat::Component {
public:
    int state_number = 0; // mirror of the animation "state": 1 idle 2 roaming 3 chase 4 attack 0 death
    AIState state = AIState::idle;
    bool playerspotted = false;              // not used
    plat::Ref<plat::Animator> anim;          // configured
    plat::Ref<intelligence_observation> obs; // configured
    int detectable = 0;                      // configured: layer mask of the sight ray
    float timer = 0;
    float idletime = 0, roamtime = 0; // configured: seconds of idling and of roaming
    float speed = 0;                  // forward speed, from root motion
    float walkspeed = 0, runspeed = 0;
    int dmg = 0; // not used
    plat::Ref<plat::SceneObject> TARGET;
    plat::Sound hurtsound, idlesound, roamsound; // roamsound is not played
    plat::Sound detectsound;                     // every entry into chase
    bool startfakelerping = false;
    plat::Vec3 fakelerp;
    plat::Ref<plat::SceneObject> owner; // not used
    float test = 0;                     // configured: degrees per second of turning from an obstacle
    bool obstacle = false;              // the last obstacle ray hit
    bool offline = false;               // configured: think on every peer

    static constexpr float reach = 1.5f;      // nearer than this it attacks
    static constexpr float obstacle_ray = 30; // how far ahead it looks for obstacles
    static constexpr float destroy_after = 4; // seconds a dead zombie lies before it goes
    static constexpr float turn_rate = 3;     // of the turn toward the target, per second

    void describe(plat::Fields& f) override;
    void on_enable() override;
    void on_disable() override;
    void on_late_update() override;

    void changestateto(AIState a);
    [[nodiscard]] bool is_target_there_and_alive();
    [[nodiscard]] bool canseetarget();
    void managerotation();
    void obstaclecheck();

    [[nodiscard]] float seconds_dead() const { return deathtimer; }

private:
    plat::Routine think();
    void step();
    void idling();
    void roaming();
    void chase();
    void attack();
    void dead();
    void take_observed();
    void set_anim_state(int n);
    void walk();
    [[nodiscard]] float distance_to_target() const;

    float deathtimer = 0;
    bool destroying_ = false;
};
