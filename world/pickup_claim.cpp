#include "world/pickup_claim.h"

#include "flow/g_mang.h"
#include "flow/p_nets_sync.h"
#include "flow/ui_state.h"
#include "items/p_items.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "world/interactable_display.h"

void hand_over(const std::string& name, const pickup_claim& how) {
    g_mang* gm = g_mang::instance();
    if (!gm) return;
    if (how.collected) {
        gm->get_rewarded();
        return;
    }
    plat::SceneObject* me = gm->player.get();
    p_items* inv = me && !me->is_destroyed() ? me->get<p_items>() : nullptr;
    if (!inv) {
        plat::log("pickup: " + name + " was given to this peer, which has no character to carry it");
        return;
    }
    inv->addthisitem(name);
    ui_state* ui = gm->ui.get();
    if (ui) ui->refesh_inventory();
    if (plat::AudioSource* src = ui ? ui->get<plat::AudioSource>() : nullptr) src->play_one_shot(how.sound);
    if (auto* sync = me->get<p_nets_sync>(); sync && sync->anim) sync->anim->set_trigger("interact");
    if (interactable_display* d = interactable_display::ins.get()) d->changed();
}
