/*
 * Hands the displayed text to g_mang as the room to join, so nameobj must hold the exact room
 * name.
 */
#include "flow/gameonfo.h"

#include "flow/g_mang.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"

PLAT_COMPONENT(gameonfo)

void gameonfo::operations(plat::Ops<gameonfo>& o) {
    o("joingame", &gameonfo::joingame);
}

void gameonfo::joingame() {
    g_mang* gm = g_mang::instance();
    if (!gm || !nameobj) return plat::log("joingame: no game manager or no room name");
    gm->join_game(nameobj->text);
}
