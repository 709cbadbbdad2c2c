/*
 * Fills the loot dialog from the local player's item volume. changed() copies that volume's list,
 * drops dead entries and hands the rest to the rows by index, and show_dialog() decides whether
 * the dialog is up at all. The volume and the row buttons call changed() when the list alters,
 * while on_update() repeats just the visibility test, so a change of screen is noticed without
 * rebuilding the rows.
 */
#include "world/interactable_display.h"

#include "flow/g_mang.h"
#include "flow/ui_state.h"
#include "platform/core/world.h"
#include "world/item_interactable.h"
#include "world/p_coll_interact.h"
#include "world/p_interaction.h"
#include "world/pickup_ui_button.h"

PLAT_COMPONENT(interactable_display)

void interactable_display::operations(plat::Ops<interactable_display>& o) {
    o("changed", &interactable_display::changed);
}

void interactable_display::changed() {
    const g_mang* gm = g_mang::instance();
    const plat::SceneObject* me = gm ? gm->player.get() : nullptr;
    const p_interaction* pi = me ? me->get<p_interaction>() : nullptr;
    const p_coll_interact* volume = pi ? pi->point.get() : nullptr;
    if (volume)
        inrange = volume->inrange;
    else
        inrange.clear();
    // Entries taken since the volume last looked are not shown.
    std::erase_if(inrange,
                  [](const plat::Ref<item_interactable>& i) { return !i || i->object().is_destroyed(); });
    show_dialog();
    for (size_t i = 0; i < displays.size(); ++i) {
        plat::SceneObject* row = displays[i].get();
        if (!row) continue;
        // Rows and pickups pair up by index: with three rows and two pickups, row 2 is switched
        // off; with five pickups, the last two get no row.
        const bool shown = i < inrange.size();
        row->set_active(shown);
        if (!shown) continue;
        if (auto* b = row->get<pickup_ui_button>()) {
            b->a = inrange[i];
            b->refresh();
        }
    }
}

void interactable_display::on_update() {
    show_dialog();
}

// The dialog lies over the world, not over the screens: the screen may change without the list.
void interactable_display::show_dialog() {
    plat::SceneObject* d = loot_dialog.get();
    if (!d) return;
    const g_mang* gm = g_mang::instance();
    const bool playing = gm && gm->ui && gm->ui->state == uistate::ingame;
    const bool show = playing && !inrange.empty();
    if (d->active_self() != show) d->set_active(show);
}
