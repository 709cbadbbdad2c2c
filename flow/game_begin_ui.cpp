/*
 * Sets the button and both hints anew from the respawn timers and the item cache of g_currentgame.
 */
#include "flow/game_begin_ui.h"

#include "flow/g_currentgame.h"
#include "platform/core/world.h"

PLAT_COMPONENT(game_begin_ui)

void game_begin_ui::spawn() {
    const g_currentgame* game = g_currentgame::ins.get();
    if (!game) return;
    // Equal times end the wait; both hints can show together.
    const bool waiting = game->respawn_timer < game->respawn_max_timer;
    const bool bought = !game->item_cache.empty();
    if (spawn_wait_text) spawn_wait_text->set_active(waiting);
    if (alteast_one_weapon_text) alteast_one_weapon_text->set_active(!bought);
    if (spawn_button) spawn_button->set_active(bought && !waiting);
}
