/*
 * Shows one item of the local character on the upgrade screen and passes its buttons on to the
 * panel above. The panel sets represented and calls customupdate while the slot has no parent yet,
 * so the display reads the inventory through upgrade_inventory and not through the panel. The
 * buttons go through panel(), change the inventory by way of upgrade_mng and end with a redraw
 * that replaces the slots, this one included.
 */
#include "items/upgrade_item_slot.h"

#include "items/p_items.h"
#include "items/upgrade_mng.h"
#include "platform/core/world.h"

#include <string>

PLAT_COMPONENT(upgrade_item_slot)

void upgrade_item_slot::describe(plat::Fields& f) {
    f("icon", icon)("ammoicon", ammoicon)("name", name)("equipbutton", equipbutton);
    f("un_equipbutton", un_equipbutton)("FOR_UPGRADE", FOR_UPGRADE);
}

void upgrade_item_slot::operations(plat::Ops<upgrade_item_slot>& o) {
    // The slot's buttons.
    o("inspect_this", &upgrade_item_slot::inspect_this)("equipthis", &upgrade_item_slot::equipthis);
    o("en_equipthis", &upgrade_item_slot::en_equipthis)("dropthis", &upgrade_item_slot::dropthis);
}

void upgrade_item_slot::on_start() {
    upg_mng = object().get_in_parents<upgrade_mng>();
}

// Looks again when on_start found nothing, since the slot is instantiated before it is put under
// the panel. Null, after a log line, when there is still none.
upgrade_mng* upgrade_item_slot::panel() {
    if (!upg_mng) upg_mng = object().get_in_parents<upgrade_mng>();
    if (!upg_mng) plat::log("upgrade_item_slot: no upgrade panel above " + object().name);
    return upg_mng.get();
}

void upgrade_item_slot::customupdate() {
    if (!represented || represented->name.empty()) return;
    const item& r = *represented;
    const bool stackable = r.type == itemtype::stable;
    if (icon) icon->sprite = r.icon;
    if (name) name->text = stackable ? std::string(17, ' ') + std::to_string(r.quantity) : r.name;
    if ((stackable || r.isequipped) && equipbutton) equipbutton->set_active(true);
    p_items* inv = upgrade_inventory();
    if (name && ammoicon) {
        const weapontype wt = r.weapon_prop ? r.weapon_prop->type : weapontype::none;
        // True only with a weapon_prop, as wt is none without one, so the lookup below can read
        // ammoname. When no ammunition is found the icon keeps its sprite.
        const bool loads = r.type == itemtype::weapon && wt != weapontype::melee && wt != weapontype::none;
        const item_ptr ammo = loads && inv ? inv->finditem(r.weapon_prop->ammoname) : nullptr;
        ammoicon->set_enabled(loads);
        if (ammo) ammoicon->sprite = ammo->icon;
    }
    // Armour is put on by the purchase itself, so neither button is offered for it.
    if (r.type == itemtype::armor) {
        if (equipbutton) equipbutton->set_active(false);
        if (un_equipbutton) un_equipbutton->set_active(false);
        return;
    }
    if (inv && inv->has_item(r.name)) {
        if (un_equipbutton) un_equipbutton->set_active(true);
        return;
    }
    if (equipbutton) equipbutton->set_active(false);
}

void upgrade_item_slot::inspect_this() {
    if (!represented || represented->type == itemtype::stable) return;
    p_items* inv = upgrade_inventory();
    if (inv && inv->has_item(represented->name))
        en_equipthis();
    else
        equipthis();
}

void upgrade_item_slot::equipthis() {
    upgrade_mng* m = panel();
    p_items* inv = upgrade_inventory();
    if (!m || !inv || !represented) return;
    // Only a weapon takes a weapon slot; anything else would push out a weapon for nothing.
    const bool full = inv->cap < static_cast<int>(inv->inven_weapon.size()) + 1;
    // With cap 2 and two weapons, 2 < 3 makes it full; with one weapon, 2 < 2 is false and there
    // is room.
    if (full && represented->type == itemtype::weapon)
        m->empty_and_add_this(represented);
    else
        m->add_this(represented);
    m->draw();
}

void upgrade_item_slot::en_equipthis() {
    upgrade_mng* m = panel();
    if (!m || !represented) return;
    m->remove_this(represented);
    m->draw();
}

void upgrade_item_slot::dropthis() {
    en_equipthis();
}
