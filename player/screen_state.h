// The screen the game is on, as the player's components read it through the game manager.
#pragma once

#include "flow/g_mang.h"
#include "flow/ui_state.h"

// The current screen; `menu` while there is no game manager or screen machine.
[[nodiscard]] inline uistate screen_state() {
    const g_mang* gm = g_mang::instance();
    return gm && gm->ui ? gm->ui->state : uistate::menu;
}
