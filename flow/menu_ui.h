// The main menu: switches its panels, shows the player's name and saves it.
#pragma once

#include "platform/core/component.h"
#include "platform/fwd.h"

#include <cstdint>
#include <string>

enum class menu : int32_t { singleplayer = 0, multiplayer = 1, shop = 2, settings = 3 };
PLAT_ENUM_NAMES(menu, "singleplayer", "multiplayer", "shop", "settings")

class menu_ui : public plat::Component {
public:
    menu state = menu::singleplayer;
    plat::Ref<plat::SceneObject> panels; // configured: its children are the panels, named like `menu`
    plat::Ref<plat::Text> p_name;        // configured: the name input field

    void describe(plat::Fields& f) override { f("panels", panels)("p_name", p_name); }
    static void operations(plat::Ops<menu_ui>& o);
    void on_enable() override;

    // Shows the panel named exactly `rti`; any other panel but "multiplayer" leaves multiplayer.
    // A name that is not a panel changes nothing, not even the connection.
    void changestateto(const std::string& rti);
    void save_name();

private:
    void show_name();
};
