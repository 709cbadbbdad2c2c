#include "world/pickup_ui_button.h"

#include "flow/g_mang.h"
#include "flow/p_nets_sync.h"
#include "flow/ui_state.h"
#include "items/p_items.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/net/net.h"
#include "platform/ui/widgets.h"
#include "world/dropped_item.h"
#include "world/interactable_display.h"
#include "world/item_interactable.h"
#include "world/item_spawn_point.h"
#include "world/item_spawner.h"
#include "world/p_interaction.h"
#include "world/pickup_claim.h"

PLAT_COMPONENT(pickup_ui_button)

void pickup_ui_button::describe(plat::Fields& f) {
    f("icon", icon)("name", name)("interactsound", interactsound);
}

void pickup_ui_button::operations(plat::Ops<pickup_ui_button>& o) {
    // Bound to the row's button and to the on-screen interact button.
    o("take", &pickup_ui_button::take)("evaluate", &pickup_ui_button::evaluate)("refresh",
                                                                                &pickup_ui_button::refresh);
}

// With no pickup, or one without a record, the picture and text are blanked, so nothing of the
// row's previous item stays visible.
void pickup_ui_button::refresh() {
    const item_interactable* it = a.get();
    const item* r = it ? it->r.get() : nullptr;
    if (plat::Image* i = icon.get()) i->sprite = r ? r->vector_icon : plat::Picture{};
    if (plat::Text* t = name.get()) t->text = r ? r->name : std::string();
}

void take_pickup(item_interactable& it, const pickup_claim& how) {
    if (item_spawn_point* p = it.interacting_parent.get()) {
        if (item_spawner* s = item_spawner::instance.get()) s->claim(*p, how);
        return;
    }
    if (auto* d = it.get<dropped_item>(); d && d->networked()) {
        d->claim(how);
        return;
    }
    if (const auto* id = it.get<plat::NetIdentity>(); id && !id->is_scene()) {
        plat::log("take: " + it.object().name + " is shared but has no dropped_item; nothing taken");
        return;
    }
    const std::string name = it.name;
    it.world().destroy(&it.object());
    hand_over(name, how);
}

void pickup_ui_button::take() {
    g_mang* gm = g_mang::instance();
    plat::SceneObject* me = gm ? gm->player.get() : nullptr;
    p_items* inv = me && !me->is_destroyed() ? me->get<p_items>() : nullptr;
    item_interactable* it = a.get();
    if (!inv || !it || it->object().is_destroyed()) {
        plat::log("take: no character or nothing in this row; nothing taken");
        return;
    }
    if (inv->cap <= 0) {
        if (ui_state* ui = gm->ui.get()) ui->announcement("No More Space");
        return;
    }
    // What the row offers reaches the inventory once the host says it is this player's.
    take_pickup(*it, pickup_claim{false, interactsound});
}

// Does what the E key does, for the on-screen button: the target is the one the player's
// p_interaction last found.
void pickup_ui_button::evaluate() {
    g_mang* gm = g_mang::instance();
    plat::SceneObject* me = gm ? gm->player.get() : nullptr;
    if (p_interaction* pi = me ? me->get<p_interaction>() : nullptr)
        pi->evaluate();
    else
        plat::log("evaluate: no character to interact with");
}
