/*
 * Shows one item in the slot's widgets and carries a button press to the character's equipment or
 * item list, then back to the screen. represented shares the item with the character's list, so a
 * slot can still show an item that has since left it; equipthis and dropthis check this through
 * still_carried. The change to the character comes first and the redraw last, because the redraw
 * reads the new lists and throws away the inventory's slots, this one included.
 */
#include "hud/ui_itemslot.h"

#include "hud/ui_inventory.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"

#include <algorithm>

PLAT_COMPONENT(ui_itemslot)

void ui_itemslot::describe(plat::Fields& f) {
    f("icon", icon)("ammoicon", ammoicon)("name", name)("label", label);
    f("equipbutton", equipbutton)("un_equipbutton", un_equipbutton)("FOR_UPGRADE", FOR_UPGRADE);
}

void ui_itemslot::operations(plat::Ops<ui_itemslot>& o) {
    // Bound to the slot's buttons.
    o("inspect_this", &ui_itemslot::inspect_this)("equipthis", &ui_itemslot::equipthis);
    o("en_equipthis", &ui_itemslot::en_equipthis)("dropthis", &ui_itemslot::dropthis);
    o("customupdate", &ui_itemslot::customupdate);
}

void ui_itemslot::on_enable() {
    if (!ui_inven) ui_inven = object().get_in_parents<ui_inventory>();
}

ui_inventory* ui_itemslot::screen() {
    // A slot acted on before it was ever shown looks for its screen now.
    if (!ui_inven) ui_inven = object().get_in_parents<ui_inventory>();
    return ui_inven.get();
}

void ui_itemslot::customupdate() {
    const item* r = represented.get();
    // A nameless item is an empty slot, so the widgets keep what the template gave them.
    if (!r || r->name.empty()) return;
    if (plat::Image* i = icon.get()) i->sprite = r->vector_icon;
    // Stackables show their count, 30 units as "x30" after the padding. Other kinds get a blank,
    // which replaces the template's text.
    if (plat::Text* t = name.get())
        t->text = r->type == itemtype::stable ? "           x" + std::to_string(r->quantity) : " ";
    if (plat::Text* t = label.get()) t->text = r->name;
    // This object is only ever switched on here; for an item that is not equipped it keeps the
    // template's state.
    if (r->isequipped)
        if (plat::SceneObject* e = equipbutton.get()) e->set_active(true);
    if (plat::Image* a = ammoicon.get()) {
        const weapon_properties* w = r->weapon_prop.get();
        // The flag includes the null check of w, so the branch below may dereference it.
        const bool firearm = r->type == itemtype::weapon && w && is_firearm(w->type);
        a->set_enabled(firearm);
        if (firearm) {
            const p_items* inv = ui_inventory::player_items();
            const item_ptr ammo = inv ? inv->finditem(w->ammoname) : nullptr;
            // When the character carries none of the weapon's ammunition, the image stays enabled
            // with an empty picture.
            a->sprite = ammo ? ammo->icon : plat::Picture{};
        }
    }
    if (plat::SceneObject* u = un_equipbutton.get()) u->set_active(r->isequipped);
}

bool ui_itemslot::still_carried(const char* what) const {
    const item* r = represented.get();
    if (!r || r->name.empty()) return false; // an empty slot has nothing to act on
    const p_items* inv = ui_inventory::player_items();
    if (!inv) {
        plat::log(std::string(what) + ": no character");
        return false;
    }
    // The search compares pointers, not names: a second item with the same name does not count as
    // this one.
    for (const item_list* l : {&inv->inven_wearable, &inv->inven_weapon, &inv->inven_stable})
        if (std::find(l->begin(), l->end(), represented) != l->end()) return true;
    plat::log(std::string(what) + ": " + r->name + " is no longer carried");
    return false;
}

void ui_itemslot::redraw() {
    if (ui_inventory* s = screen()) {
        s->draw();
        s->equip();
    } else {
        plat::log("ui_itemslot: not on an inventory screen");
    }
}

// One button for both directions: an equipped item is taken off, any other put on. Stackables and
// empty slots are ignored.
void ui_itemslot::inspect_this() {
    const item* r = represented.get();
    if (!r || r->name.empty() || r->type == itemtype::stable) return;
    r->isequipped ? en_equipthis() : equipthis();
}

void ui_itemslot::equipthis() {
    p_equipment* eq = ui_inventory::player_equipment();
    // still_carried runs first so that its reason is logged even when the equipment is missing
    // too.
    if (!still_carried("equipthis") || !eq) {
        if (ui_inventory* s = screen()) s->draw(); // show what is carried now
        return;
    }
    eq->equip_this(represented);
    redraw();
}

void ui_itemslot::en_equipthis() {
    const item* r = represented.get();
    if (!r || r->name.empty()) return;
    p_items* inv = ui_inventory::player_items();
    p_equipment* eq = ui_inventory::player_equipment();
    if (!inv || !eq) {
        plat::log("en_equipthis: no character");
        return;
    }
    if (FOR_UPGRADE) {
        // The upgrade screen's slots show catalogue entries: the drop goes by number.
        inv->dropitem(r->universalid);
    } else if (r->isequipped) {
        // Equipment is cleared by kind, not by item, which is why this branch requires the item
        // itself to be marked as equipped.
        eq->unequip(r->type);
    } else {
        // A slot drawn before its kind's equipment slot changed: unequipping by kind would take
        // off the other item.
        plat::log("en_equipthis: " + r->name + " is not equipped; nothing taken off");
        if (ui_inventory* s = screen()) s->draw();
        return;
    }
    redraw();
}

void ui_itemslot::dropthis() {
    if (!still_carried("dropthis")) {
        if (ui_inventory* s = screen()) s->draw();
        return;
    }
    // still_carried returned true, so represented and the item list are both non-null and need no
    // further check.
    p_items* inv = ui_inventory::player_items();
    // Taken off before it is dropped, so that the item is not still worn when it leaves the list.
    if (represented->isequipped)
        if (p_equipment* eq = ui_inventory::player_equipment()) eq->unequip(represented->type);
    inv->dropitem(represented->universalid);
    if (ui_inventory* s = screen()) {
        // drop only plays the sound, so the redraw has to be asked for separately.
        s->drop();
        s->draw();
    } else {
        plat::log("ui_itemslot: not on an inventory screen");
    }
}
