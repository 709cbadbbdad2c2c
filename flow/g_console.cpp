/*
 * Registers every switch of the console under its member name, so that the level data can set it.
 * The readers elsewhere go through the single instance or g_console::on.
 */
#include "flow/g_console.h"

#include "platform/core/world.h"

PLAT_COMPONENT(g_console)

void g_console::describe(plat::Fields& f) {
    // A switch added to the class needs an entry here too, or the level data cannot reach it.
    f("mobile_mode", mobile_mode)("devmode", devmode)("allow_autolock", allow_autolock)("auto_shoot",
                                                                                        auto_shoot);
    f("spawn_zombies", spawn_zombies)("action_bar", action_bar)("upgrade_shop", upgrade_shop);
    f("infinite_ammo", infinite_ammo)("infinite_stock_ammo", infinite_stock_ammo);
    f("recoil_crosshair", recoil_crosshair)("show_crosshair", show_crosshair)("has_recoil", has_recoil);
    f("has_camera_recoil", has_camera_recoil)("auto_collect", auto_collect)("auto_equip", auto_equip);
    f("show_pointers", show_pointers)("show_player_names", show_player_names)("show_see_through",
                                                                              show_see_through);
}
