/*
 * Fills one loadout slot and turns each tap into a call on the chooser that made it.
 */
#include "items/choosing_item_slot.h"

#include "items/item_chooser.h"
#include "platform/core/world.h"

PLAT_COMPONENT(choosing_item_slot)

void choosing_item_slot::make() {
    if (!represented) return;
    if (icon) icon->sprite = represented->icon;
    if (name) name->text = represented->name;
}

void choosing_item_slot::choosethis() {
    if (!represented) return;
    // Flipped first, as the new value picks the call below: one tap adds the entry, the next
    // removes it.
    ischosen = !ischosen;
    if (chosen) chosen->set_active(ischosen);
    item_chooser* c = p.get();
    if (!c) return plat::log("choosing_item_slot: the chooser that made " + object().name + " is gone");
    if (ischosen)
        c->addthis(represented);
    else
        c->removethis(represented);
}
