/*
 * Drives one row of the loot dialog. interactable_display gives the row a pickup and calls
 * refresh() to draw it; take() puts that item into the local player's inventory, removes it from
 * the world and has the dialog filled again. remove_taken() also serves the automatic money
 * collection in the player's volume.
 */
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
#include "world/interactable_display.h"
#include "world/item_interactable.h"
#include "world/item_spawn_point.h"
#include "world/item_spawner.h"
#include "world/p_interaction.h"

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

void remove_taken(plat::SceneObject& o) {
    plat::Net& net = o.world().service<plat::Net>();
    // The lookup must give back this very identity: an object whose id is unregistered or belongs
    // to another object is only destroyed locally.
    const auto* id = o.get<plat::NetIdentity>();
    // Its owner or the host takes it away for everyone; anyone else at least takes it from here.
    if (id && !id->is_scene() && net.find(id->id) == id && (id->is_mine() || net.is_host()))
        net.destroy(&o);
    else
        o.world().destroy(&o);
}

void pickup_ui_button::take() {
    g_mang* gm = g_mang::instance();
    plat::SceneObject* me = gm ? gm->player.get() : nullptr;
    p_items* inv = me && !me->is_destroyed() ? me->get<p_items>() : nullptr;
    item_interactable* it = a.get();
    // The pickup may have gone since the row was drawn, for example when another player took it.
    if (!inv || !it || it->object().is_destroyed()) {
        plat::log("take: no character or nothing in this row; nothing taken");
        return;
    }
    ui_state* ui = gm->ui.get();
    // Checked before anything changes, so a full inventory leaves the pickup where it lies: at cap
    // 1 the item is taken, at 0 it is refused.
    if (inv->cap <= 0) {
        if (ui) ui->announcement("No More Space");
        return;
    }
    // Has to come before the removal below, which may destroy the pickup that holds the name.
    inv->addthisitem(it->name);
    if (ui) ui->refesh_inventory();
    if (item_spawn_point* p = it->interacting_parent.get()) {
        // Sends the point's id rather than the object, because each peer has its own copy: each
        // drops that copy, and the host records the point as emptied.
        if (item_spawner* s = item_spawner::instance.get())
            s->send("point_removed", plat::RpcTarget::all, {p->id});
        p->hasspawned = false;
    } else {
        // A pickup no point made (a dropped item) would give its item again at every press.
        remove_taken(it->object());
    }
    if (plat::AudioSource* src = ui ? ui->get<plat::AudioSource>() : nullptr)
        src->play_one_shot(interactsound);
    if (auto* sync = me->get<p_nets_sync>(); sync && sync->anim) sync->anim->set_trigger("interact");
    // Comes after the removal, since changed() leaves destroyed pickups out of the rows.
    if (interactable_display* d = interactable_display::ins.get()) d->changed();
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
