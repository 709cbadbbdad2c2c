// The character's equipment slots. Only the hand slot and equipping are here so far; the worn slots,
// the models and the remote call that shows them on every peer come with the equipment slots.
#pragma once

#include "items/item.h"
#include "platform/core/world.h"

class p_equipment : public plat::Component {
public:
    item_ptr use_slot; // the item in the hand

    void equip_this(const item_ptr& a);
    // Empties the hands (the other slots come with the equipment slots).
    void unequip(itemtype a);
};
