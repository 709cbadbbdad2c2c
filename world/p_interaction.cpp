/*
 * Lets the local player use doors and the helicopter by aiming at them. Every frame on_update()
 * has checkforinteraction() cast a ray through the middle of the view, store what it finds in
 * target and show or hide the prompt. Pressing E then runs evaluate(), which acts by the target's
 * type. The on-screen button reaches the same evaluate() through pickup_ui_button.
 */
#include "world/p_interaction.h"

#include "flow/g_mang.h"
#include "flow/ui_state.h"
#include "hud/ui_ingame.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "world/item_interactable.h"
#include "world/p_coll_interact.h"

PLAT_COMPONENT(p_interaction)

namespace {
void prompt(bool q, const std::string& v, const std::string& name) {
    if (ui_ingame* hud = ui_ingame::instance.get()) hud->caninteract(q, v, name);
}
bool in_game() {
    const g_mang* gm = g_mang::instance();
    return gm && gm->ui && gm->ui->state == uistate::ingame;
}
} // namespace

void p_interaction::describe(plat::Fields& f) {
    f("point", point)("detectable_interaction", detectable_interaction)("interactsound", interactsound);
    f("doorsound", doorsound);
}

void p_interaction::operations(plat::Ops<p_interaction>& o) {
    o("evaluate", &p_interaction::evaluate);
}

void p_interaction::on_update() {
    // Other characters stop here, so they neither react to this player's key nor overwrite the one
    // HUD prompt.
    if (object().tag != "Player") return;
    checkforinteraction();
    // The aim test has to run first, so that caninteract and target belong to this frame.
    // in_game() keeps E from opening a door while another screen is up.
    if (caninteract && in_game() && world().service<plat::Input>().touch().key_down("e")) evaluate();
}

void p_interaction::checkforinteraction() {
    const plat::Camera* cam = plat::Camera::main();
    const item_interactable* found = nullptr;
    if (cam) {
        // Viewport coordinates run from 0 to 1, so 0.5, 0.5 is the centre. With a reach of 5.4, a
        // door 5 units away answers and one 6 units away does not.
        const plat::CameraRay ray = cam->viewport_ray({0.5f, 0.5f, 0});
        auto hit = world().service<plat::Physics>().raycast(
            ray.origin, ray.direction, reach, static_cast<plat::LayerMask>(detectable_interaction));
        if (hit) {
            const item_interactable* ii = hit->object().get_in_parents<item_interactable>();
            // The collider hit may be a child of the interactable, hence the search through the
            // parents. Pickups give no prompt here.
            if (ii && (ii->type == interactabletype::door || ii->type == interactabletype::chopper))
                found = ii;
        }
    }
    if (found) {
        target = &found->object();
        caninteract = true;
        prompt(true, found->interactingtext, found->name);
    } else {
        caninteract = false;
        prompt(false, "", "");
    }
}

void p_interaction::evaluate() {
    plat::SceneObject* t = target.get();
    const item_interactable* ii = t ? t->get<item_interactable>() : nullptr;
    // Covers a button press before anything was aimed at, and a target that no longer exists.
    if (!ii) return;
    switch (ii->type) {
    case interactabletype::door: {
        // The animator may sit above or below the interactable; the parents are tried first. The
        // door sound plays even when neither has one.
        plat::Animator* anim = t->get_in_parents<plat::Animator>();
        if (!anim) anim = t->get_in_children<plat::Animator>();
        if (anim)
            anim->set_trigger("open");
        else
            plat::log("evaluate: the door " + t->name + " has no animation controller");
        if (auto* src = get<plat::AudioSource>()) src->play_one_shot(doorsound);
        break;
    }
    case interactabletype::chopper: {
        // The escape: the player made it out, and leaves from the winner's screen.
        const g_mang* gm = g_mang::instance();
        if (gm && gm->ui) gm->ui->changestateto("reward_exit");
        break;
    }
    case interactabletype::pickup:
        break; // taken through the loot dialog
    }
}
