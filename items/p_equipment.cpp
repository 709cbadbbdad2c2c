#include "items/p_equipment.h"

PLAT_COMPONENT(p_equipment)

void p_equipment::equip_this(const item_ptr& a) {
    if (!a) return;
    if (a->type == itemtype::weapon) {
        if (use_slot) use_slot->isequipped = false;
        use_slot = a;
        a->isequipped = true;
    }
}
