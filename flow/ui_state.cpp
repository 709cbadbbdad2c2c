#include "flow/ui_state.h"

PLAT_COMPONENT(ui_state)

const char* uistate_name(uistate s) {
    const auto names = plat::EnumNames<uistate>::names();
    const auto i = static_cast<size_t>(s);
    return i < names.size() ? names[i] : "";
}

void ui_state::changestateto(const std::string& rti) {
    const auto names = plat::EnumNames<uistate>::names();
    for (size_t i = 0; i < names.size(); ++i)
        if (rti == names[i]) {
            state = static_cast<uistate>(i);
            plat::log("screen " + rti);
            show_current();
            return;
        }
    plat::log("no screen named " + rti);
}

void ui_state::show_current() {
    const std::string want = uistate_name(state);
    for (plat::SceneObject* c : object().children()) c->set_active(c->name == want);
}

void ui_state::announcement(const std::string& rt) {
    plat::log("announcement: " + rt);
}
