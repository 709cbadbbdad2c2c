#include "items/p_equipment.h"

#include "items/p_items.h"

PLAT_COMPONENT(p_equipment)

void p_equipment::equip_this(const item_ptr& a) {
    if (!a) return;
    if (a->type == itemtype::weapon) {
        if (use_slot) use_slot->isequipped = false;
        use_slot = a;
        a->isequipped = true;
    }
}

void p_equipment::unequip(itemtype a) {
    if (a != itemtype::weapon) return;
    if (use_slot) use_slot->isequipped = false;
    const p_items* inv = get<p_items>();
    use_slot = inv ? inv->finditem("none_hands") : nullptr;
}
