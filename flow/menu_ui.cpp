/*
 * Switches the menu's panels by name, and passes the player's name from the game manager to the
 * input field when the menu is enabled and back again when it is saved.
 */
#include "flow/menu_ui.h"

#include "flow/g_mang.h"
#include "platform/core/world.h"
#include "platform/net/net.h"
#include "platform/ui/widgets.h"

PLAT_COMPONENT(menu_ui)

void menu_ui::operations(plat::Ops<menu_ui>& o) {
    o("changestateto", &menu_ui::changestateto)("save_name", &menu_ui::save_name);
}

void menu_ui::on_enable() {
    changestateto("singleplayer");
    show_name();
}

// The field starts empty in the level data: the player sees the name they play under, stored or
// drawn, and saving without typing keeps it.
void menu_ui::show_name() {
    const g_mang* gm = g_mang::instance();
    if (!gm || !p_name) return plat::log("menu_ui: no game manager or no name field to show the name in");
    p_name->text = gm->name;
}

void menu_ui::changestateto(const std::string& rti) {
    const auto names = plat::EnumNames<menu>::names();
    // The position found here becomes the enum value further down, so the names must stand in the
    // enum's order, counted from 0: "shop" is found at 2, which is menu::shop.
    size_t i = 0;
    while (i < names.size() && rti != names[i]) ++i;
    if (i == names.size()) {
        plat::log("no menu panel named \"" + rti + "\"");
        return;
    }
    // Comes before the panels are looked at, so a menu without panels still drops the connection.
    if (rti != "multiplayer") world().service<plat::Net>().disconnect();
    state = static_cast<menu>(i);
    if (!panels) return plat::log("menu_ui: no panels");
    for (plat::SceneObject* c : panels->children()) c->set_active(c->name == rti);
}

void menu_ui::save_name() {
    g_mang* gm = g_mang::instance();
    if (!gm || !p_name) return plat::log("save_name: no game manager or no name field");
    gm->save_name(p_name->text);
}
