/*
 * Finds the local character through g_mang and sets the reload button from the item in its used
 * slot. ui_state also calls check() on entering the game screen.
 */
#include "hud/joystick_button_stats.h"

#include "flow/g_console.h"
#include "flow/g_mang.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/core/world.h"

PLAT_COMPONENT(joystick_button_stats)

void joystick_button_stats::check() {
    const g_mang* gm = g_mang::instance();
    const plat::SceneObject* p = gm ? gm->player.get() : nullptr;
    if (!p || p->is_destroyed() || !reloadbutton) return;
    const auto* eq = p->get<p_equipment>();
    const auto* inv = p->get<p_items>();
    const item* held = eq && eq->use_slot ? eq->use_slot.get() : nullptr;
    bool show = false;
    if (held && held->weapon_prop && is_firearm(held->weapon_prop->type)) {
        const weapon_properties& w = *held->weapon_prop;
        const bool stock =
            g_console::on(&g_console::infinite_stock_ammo) || (inv && inv->get_quantity_of(w.ammoname) > 0);
        // With a clip size of 30, 30 rounds hide the button and 29 show it if stock remains.
        // Infinite stock needs no p_items on the character.
        show = w.ammo < w.clipsize && stock;
    }
    reloadbutton->set_active(show);
}
