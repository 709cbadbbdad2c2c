// Player movement: turns stick and button input into the character's facing, its animation
// parameters, and its vertical and airborne motion. Ground motion comes from the clips' root motion.
#pragma once

#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"

class p_mover : public plat::Component {
public:
    plat::Ref<plat::Animator> anim; // configured
    float smooth = 0;               // configured: damping of the two input parameters, seconds
    float rot_smooth = 0;           // configured: body-turn smoothing while not aiming for long
    bool grounded = false;
    bool strafing = false; // aiming mode; read by the weapons, the camera and the HUD
    float onair_speed = 0; // configured
    float gravity = 0;     // configured
    float DESIRED_MAG = 0; // configured: upward speed at take-off
    plat::Vec3 MOVE_dir;   // velocity handed to the character controller every frame
    plat::Vec2 input;      // this frame's raw stick: x "Horizontal", y "Vertical"
    float strafe_timer = 0;
    float targetRot = 0;
    float smooth_goal = 0;
    float junk = 0; // velocity state of the body turn

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<p_mover>& o) { o("execute_jump", &p_mover::execute_jump); }
    void on_update() override;

    void onAirMoveMent();
    // Called by the jump clip at take-off.
    void execute_jump();

private:
    [[nodiscard]] bool is_local() const { return object().tag == "Player"; }
    bool warned_ = false;
};
