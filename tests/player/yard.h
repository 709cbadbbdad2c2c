// A small level for the player's components: a floor, the game manager with its screens, the
// camera rig, and a local character with a controller, a mover and an animated model.
#pragma once

#include "flow/g_console.h"
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "flow/ui_state.h"
#include "items/p_animevents.h"
#include "platform/anim/animator.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/collider.h"
#include "platform/render/camera.h"
#include "platform/render/screen.h"
#include "player/cam_col.h"
#include "player/p_cam_mng.h"
#include "player/p_camv2.h"
#include "player/p_mover.h"

#include <string>

// Builds the whole level in its constructor and then lets a test drive it: playing() gets past the
// first frame, touch() and native() take input, screen() switches the game's state and frames()
// advances time in fixed steps. The pointers are shortcuts to objects living in w and own nothing,
// so they must not outlive the Yard or be used after their object is destroyed. Settings that the
// first frame should already see have to be changed before playing() is called.
struct Yard {
    static constexpr float dt = 1.0f / 60;
    plat::World w{{3, "yard"}};
    // Declared after w so that it is constructed on a live world and ends before that world is
    // destroyed.
    plat::World::Scope scope{w};
    g_mang* gm = nullptr;
    ui_state* ui = nullptr;
    g_console* console = nullptr;
    g_players_mng* players = nullptr;
    plat::SceneObject* rig = nullptr;
    p_camv2* cam = nullptr;
    p_cam_mng* mng = nullptr;
    cam_col* shake = nullptr;
    plat::Camera* camera = nullptr;
    plat::SceneObject* hero = nullptr;
    p_mover* mover = nullptr;
    plat::Animator* anim = nullptr;
    plat::CharacterController* cc = nullptr;

    Yard() {
        // Lives until the constructor returns, so it spans all the creation and wiring below,
        // including the call to character().
        plat::World::Building b(w);
        auto& floor = w.create("floor");
        // The box is 1 thick, so centring it at -0.5 puts its top at y = 0, the height at which
        // characters are placed by default.
        floor.set_position({0, -0.5f, 0});
        floor.add<plat::BoxCollider>().size = {200, 1, 200};

        auto& screens = w.create("screens");
        ui = &screens.add<ui_state>();
        auto& manager = w.create("game_manager");
        gm = &manager.add<g_mang>();
        gm->ui = ui;
        console = &w.create("console").add<g_console>();
        players = &w.create("match").add<g_players_mng>();

        rig = &w.create("rig");
        cam = &rig->add<p_camv2>();
        cam->sensitivity = 2;
        // Subtracted from the watched player's position after turning with it: -2 means two above,
        // 4 means four behind.
        cam->spec_offset = {0, -2, 4};
        cam->game_start_pos = {0, 10, -20};
        cam->game_start_rot = {20, 0, 0};
        mng = &rig->add<p_cam_mng>();
        // Default and running values differ in every pair, so a test can tell from any one of them
        // which framing is active.
        mng->def_distance = 3;
        mng->run_distance = 5;
        mng->def_height = 2;
        mng->run_height = 2.5f;
        mng->FOV = 60;
        mng->running_FOV = 70;
        mng->Def_ight_offset = -0.5f;
        mng->Run_right_offset = 0;
        mng->extra_cam = true;
        mng->smoothness = 0.1f;
        // The chain is rig, shake, camera: shaking and pull-in move this middle object locally,
        // leaving the rig's own pose as the orbit set it.
        auto& shaker = w.create("shake", rig);
        shake = &shaker.add<cam_col>();
        shake->camTransform = &shaker;
        shake->shakeDuration = 0.2f;
        shake->fast = 10;
        // A bit mask with bit 9 set: only objects on layer 9 can pull the camera in.
        shake->collision_layers = 1 << 9;
        auto& lens = w.create("Main Camera", &shaker);
        lens.tag = "MainCamera";
        camera = &lens.add<plat::Camera>();
        lens.add<plat::Animator>().add_parameter("running", plat::AnimParamType::Bool);
        mng->maincam = camera;

        hero = &character("hero");
        hero->tag = "Player";
        // character() returns just the root, so its parts are looked up again; the animator sits
        // on the child named "Model".
        mover = hero->get<p_mover>();
        cc = hero->get<plat::CharacterController>();
        anim = hero->find_child("Model")->get<plat::Animator>();
        gm->player = hero;
    }
    // After the first frame (the screens start on the menu), on the in-game screen.
    Yard& playing() {
        frames(1);
        screen("ingame");
        return *this;
    }

    // A character as the template builds it, with a jump clip whose event calls execute_jump.
    plat::SceneObject& character(const std::string& name, plat::Vec3 at = {}) {
        auto& root = w.create(name);
        root.set_position(at);
        auto& c = root.add<plat::CharacterController>();
        c.radius = 0.35f;
        c.height = 1.8f;
        // Half of the 1.8 height, so the capsule's bottom is at the root's origin and a character
        // placed at y = 0 stands on the floor.
        c.center = {0, 0.9f, 0};
        auto& m = root.add<p_mover>();
        m.smooth = 0.1f;
        m.rot_smooth = 0.2f;
        m.onair_speed = 3;
        m.gravity = 20;
        m.DESIRED_MAG = 6;
        auto& model = w.create("Model", &root);
        auto& a = model.add<plat::Animator>();
        model.add<p_animevents>();
        using plat::AnimParamType;
        a.add_parameter("InputHorizontal", AnimParamType::Float);
        a.add_parameter("InputVertical", AnimParamType::Float);
        a.add_parameter("IsStrafing", AnimParamType::Bool);
        a.add_parameter("IsGrounded", AnimParamType::Bool);
        a.add_parameter("roll", AnimParamType::Trigger);
        a.add_parameter("jump", AnimParamType::Trigger);
        a.add_clip("idle", 1, true);
        a.add_clip("jump", 0.5f).event("execute_jump", 0.1f);
        auto& base = a.add_layer("Base");
        base.add_state("Idle", "idle");
        // Jump can be entered from any state by its trigger and goes back to Idle when its clip
        // ends, so no other parameter is needed to land in Idle again.
        base.add_state("Jump", "jump").add_transition("Idle").at_exit();
        base.add_any_state("Jump").when("jump");
        // The mover is on the root and the animator on the child, so the link is made by hand.
        m.anim = &a;
        return root;
    }

    plat::InputDevice& touch() { return w.service<plat::Input>().touch(); }
    plat::InputDevice& native() { return w.service<plat::Input>().native(); }
    void screen(const char* name) { ui->changestateto(name); }
    void frames(int n = 1) {
        // A fixed step makes frame counts exact times: 60 frames are one second. Zero or less does
        // nothing.
        for (int i = 0; i < n; ++i) w.step(dt);
    }
    [[nodiscard]] float yaw() const { return hero->euler_angles().y; }
};
