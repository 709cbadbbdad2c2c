/*
 * refresh() gives table entries the ids of the player's items with the same name, and
 * do_your_thing() looks entries up by that id, so refresh() has to come first.
 */
#include "player/p_aimpoint_mng.h"

#include "flow/g_mang.h"
#include "items/p_items.h"
#include "platform/core/world.h"

PLAT_COMPONENT(p_aimpoint_mng)

void p_aimpoint_mng::refresh() {
    const g_mang* gm = g_mang::instance();
    const plat::SceneObject* player = gm ? gm->player.get() : nullptr;
    const p_items* inv = player && !player->is_destroyed() ? player->get<p_items>() : nullptr;
    if (!inv) {
        plat::log("p_aimpoint_mng.refresh: no local player");
        return;
    }
    // Among items sharing a name the last one's id wins; unmatched entries keep theirs.
    for (aim_manager& a : aims)
        for (const item_ptr& i : inv->allitems)
            if (i && a.name == i->name) a.id = i->universalid;
}

void p_aimpoint_mng::do_your_thing(int id) {
    for (const aim_manager& a : aims)
        if (a.id == id) {
            object().local_position = a.offset;
            normaloffset = a.offset;
            return;
        }
}
