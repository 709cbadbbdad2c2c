// The screen state machine: shows the screen object named like the current state, hides the rest.
// Announcements and the side effects of screen changes grow here with the screens.
#pragma once

#include "platform/core/world.h"

#include <cstdint>
#include <string>

enum class uistate : int32_t {
    menu = 0,
    ingame = 1,
    lobby = 2,
    Death = 3,
    Shop = 4,
    settings = 5,
    strict_exit = 6,
    shop = 7,
    reward_exit = 8,
    loose_exit = 9,
    leaderboard = 10,
    Spectate = 11,
    GameOver = 12,
    GetStarted = 13
};
PLAT_ENUM_NAMES(uistate, "menu", "ingame", "lobby", "Death", "Shop", "settings", "strict_exit", "shop",
                "reward_exit", "loose_exit", "leaderboard", "Spectate", "GameOver", "GetStarted")

[[nodiscard]] const char* uistate_name(uistate s);

class ui_state : public plat::Component {
public:
    uistate state = uistate::menu;

    // Switches to the screen named `rti`; an unknown name changes nothing.
    void changestateto(const std::string& rti);
    void announcement(const std::string& rt);

    static void operations(plat::Ops<ui_state>& o) { o("changestateto", &ui_state::changestateto); }

private:
    void show_current();
};
