// The camera rig's placement: a fixed pose while the game is set up, an orbit around the local
// player in play, and a follow pose behind another player while spectating. In play it also turns
// toward the enemy that auto lock asked the main camera's p_cam to face. Its yaw changes only by
// look input and that turn: a new character turns to where the view looks, not the view to it.
#pragma once

#include "platform/core/component.h"

class p_camv2 : public plat::Component {
public:
    plat::Ref<plat::SceneObject> aimpoint; // the orbited player, set every frame
    float sensitivity = 0;                 // configured: degrees per input unit
    plat::Vec3 offset;                     // x from p_cam_mng; y = -height; z eased toward distance
    plat::Vec3 spec_offset;                // configured: behind the spectated player, in its axes
    int spectating_choice = 0;             // configured: index into the active players
    plat::Vec3 game_start_pos;             // configured
    plat::Vec3 game_start_rot;             // configured: Euler degrees
    float distance = 0;                    // from p_cam_mng
    float height = 0;                      // from p_cam_mng
    float collision_distance = 0;          // configured
    float recoil_factor = 0;               // degrees per frame of kick still to apply
    float Y = 0;                           // pitch, positive looks down, kept within -45..45
    float X = 0;                           // yaw
    plat::Quat rot;

    void describe(plat::Fields& f) override;
    void on_late_update() override;

    // Wraps once each way, then keeps the pitch within -45..45.
    [[nodiscard]] static float ClampAngle(float a);

private:
    void spectate();
    void orbit();
    void turn_to_lock(float dt);
    [[nodiscard]] plat::Vec3 pivot(const plat::SceneObject& player) const;
    float lock_velocity_ = 0; // of the turn toward a locked enemy
};
