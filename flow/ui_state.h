// The screen state machine: shows the screen object named like the current state and hides the
// rest, and ties the side effects of a screen change to it (touch controls, cursor, fade-in,
// music). It also shows announcements and goes back to the menu when the connection is lost.
#pragma once

#include "platform/core/component.h"
#include "platform/fwd.h"
#include "platform/net/net.h"

#include <cstdint>
#include <string>

class ui_ingame;
class interactable_display;
class ui_inventory;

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

class ui_state : public plat::Component, public plat::NetListener {
public:
    uistate state = uistate::menu;

    // Configured references.
    plat::Ref<ui_ingame> ingameui;
    plat::Ref<interactable_display> i_display;
    plat::Ref<ui_inventory> inv_ui;
    plat::Ref<plat::AudioSource> game_bg;     // the background music
    plat::Ref<plat::Canvas> joystick;         // the on-screen touch controls
    plat::Ref<plat::SceneObject> leaderboard; // the scoreboard overlay shown while Tab is held
    plat::Ref<plat::SceneObject> Announce_P;  // parent of announcements
    plat::Template anouncement_pref;          // an announcement with a text
    plat::Template fade_object;               // the fade-in overlay

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<ui_state>& o);
    void on_start() override;
    void on_update() override;
    void on_connection_lost() override;

    // Switches to the screen named exactly `rti`; any other name changes nothing.
    void changestateto(const std::string& rti);
    void announcement(const std::string& rt);
    void makeafade();
    // One step of the music's volume toward 1 (t) or 0.
    void bg_song_fade(bool t);
    void refesh_inventory();
    void disconnect();
};
