/*
 * Eases the local position toward goal on each update, while recoil() adds a random offset that
 * later updates pull back.
 */
#include "player/crosshair_controller.h"

#include "flow/g_console.h"
#include "flow/g_mang.h"
#include "items/p_items.h"
#include "platform/core/world.h"

PLAT_COMPONENT(crosshair_controller)

void crosshair_controller::on_update() {
    plat::SceneObject& o = object();
    // The step is a fraction of the remaining gap: dt 0.02 with smooth 5 closes a tenth of it.
    o.local_position = plat::lerp_unclamped(o.local_position, goal, world().dt() * smooth);
}

void crosshair_controller::recoil() {
    if (!g_console::on(&g_console::has_recoil)) return;
    const g_mang* gm = g_mang::instance();
    const plat::SceneObject* player = gm ? gm->player.get() : nullptr;
    const p_items* inv = player && !player->is_destroyed() ? player->get<p_items>() : nullptr;
    if (!inv) {
        plat::log("crosshair_controller.recoil: no local player");
        return;
    }
    object().local_position += world().random().inside_unit_sphere() * inv->cur_spray;
}
