// Feature switches for the whole game, set in the level data and read where they act.
#pragma once

#include "platform/core/component.h"

class g_console : public plat::Component {
public:
    static g_console* instance() { return _instance.get(); }

    bool mobile_mode = false;
    bool devmode = false;
    bool allow_autolock = false;
    bool auto_shoot = false;
    bool spawn_zombies = false;
    bool action_bar = false;
    bool upgrade_shop = false;
    bool infinite_ammo = false;
    bool infinite_stock_ammo = false;
    bool recoil_crosshair = false;
    bool show_crosshair = false;
    bool has_recoil = false;
    bool has_camera_recoil = false;
    bool auto_collect = false;
    bool auto_equip = false;
    bool show_pointers = false;
    bool show_player_names = false;
    bool show_see_through = false;

    void describe(plat::Fields& f) override;
    void on_create() override { _instance = this; }

    // A switch by name, for the switches a caller reads without a console (false then).
    [[nodiscard]] static bool on(bool g_console::*sw) {
        const g_console* c = instance();
        return c && c->*sw;
    }

private:
    static inline plat::Instance<g_console> _instance;
};
