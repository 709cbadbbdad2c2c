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
}

void menu_ui::changestateto(const std::string& rti) {
    const auto names = plat::EnumNames<menu>::names();
    size_t i = 0;
    while (i < names.size() && rti != names[i]) ++i;
    if (i == names.size()) {
        plat::log("no menu panel named \"" + rti + "\"");
        return;
    }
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
