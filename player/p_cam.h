// A third-person orbit camera with a first-person mode and a running framing. The game manager
// keeps one: automatic fire traces from its position to its crosshair, and the shop plays through
// its audio source. It moves and reads input only while its player is set. The one on the main
// camera, with no player of its own, holds the first-person choice and the turn requests of auto
// lock for the camera rig, which acts on them.
#pragma once

#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/render/camera.h"

class p_pointer;

class p_cam : public plat::Component {
public:
    static inline plat::Instance<p_cam> ins;

    plat::Ref<plat::SceneObject> player;    // configured: the followed player; nothing happens while unset
    plat::Ref<plat::SceneObject> aimpoint;  // configured: the point orbited; change_mode replaces it
    plat::Ref<plat::SceneObject> crosshair; // configured: the aim marker of automatic fire
    plat::Ref<plat::Camera> sec_cam;        // configured: its field of view is blended; carries a cam_col
    plat::Ref<plat::Animator> Cam_anim;     // configured: receives the bool "running"
    float sensitivity = 0;                  // configured: degrees per input unit

    float yaw = 0, pitch = 0;               // degrees; pitch kept within pitchMinMax
    plat::Vec2 pitchMinMax{-40, 85};        // degrees
    float rotationSmoothTime = 0.12f;       // seconds
    plat::Vec3 currentRotation;             // smoothed Euler angles
    plat::Vec3 rotationSmoothVelocity;      // their velocity state
    float y = 0;                            // second pitch for the first-person offset, -45..45
    float distance = 0, height = 0;         // current orbit distance and height
    float def_distance = 0, def_height = 0; // configured; change_mode replaces them
    float run_distance = 0;                 // configured: distance while running
    float collide_distance = 0;             // configured: taken off distance in third person
    float fps_distance = 0, fps_height = 0; // configured
    float tps_distance = 0, tps_height = 0; // configured
    float fps_cameraY_factor = 0;           // configured: scales the first-person offset by y
    float FOV = 0, running_FOV = 0;         // configured: degrees
    bool running = false;                   // configured: selects the running targets
    float smooth_transition = 0;            // configured: blend rate per second
    bool isfps = false;                     // first-person mode
    plat::Vec3 extracam;                    // configured: added to the first-person position
    bool rotate_player = false;             // configured: the player turns with the camera's yaw
    plat::Vec3 force_rot_offset;            // configured: added to a locked enemy's position
    float goalx = 0;                        // yaw toward the locked enemy
    bool lerpjob = false;                   // a turn toward goalx was asked for
    plat::Vec3 positiona;                   // the computed camera position

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<p_cam>& o);
    void on_create() override { ins = this; }
    void on_update() override;
    void on_late_update() override;

    // First person (true) or third person: the framing targets and the aim point of that mode.
    void change_mode(bool fps);
    // The view's button and key: the other mode.
    void toggle_mode() { change_mode(!isfps); }
    // Records a turn toward the target: the yaw from the player's first-person aim point.
    void force_rotation(plat::SceneObject* target);
    // Starts the shake of the cam_col on sec_cam.
    void shake();
    // The camera takes no recoil.
    void recoil(float) {}

private:
    [[nodiscard]] plat::SceneObject* followed() const;
    // The anchors of the followed player, or of the local one while none is set.
    [[nodiscard]] const p_pointer* anchors() const;
    [[nodiscard]] plat::SceneObject* orbited();
    void lock_on_key(plat::SceneObject& who);
    bool warned_aimpoint_ = false;
};

// The p_cam on the main camera, or null.
[[nodiscard]] p_cam* main_p_cam();
