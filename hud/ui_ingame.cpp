#include "hud/ui_ingame.h"

#include "flow/g_mang.h"

PLAT_COMPONENT(ui_ingame)

void ui_ingame::getrewarded() {
    if (g_mang* gm = g_mang::instance()) gm->coins += 100;
}
