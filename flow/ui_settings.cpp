/*
 * Sets the graphics quality from a number or from button text, then rewrites the label. Both ways
 * end in refresh(), which reads the level back from the screen service, so the label shows what
 * the platform kept and not what was asked for.
 */
#include "flow/ui_settings.h"

#include "platform/core/world.h"
#include "platform/render/screen.h"
#include "platform/ui/widgets.h"

#include <charconv>

PLAT_COMPONENT(ui_settings)

void ui_settings::operations(plat::Ops<ui_settings>& o) {
    o("changeto", &ui_settings::changeto_pressed)("refresh", &ui_settings::refresh);
}

const char* ui_settings::label(int level) {
    switch (level) {
    case 0:
        return " Graphics : Very Low";
    case 1:
        return " Graphics : Low";
    case 2:
        return " Graphics : Medium";
    default:
        return " Graphics : High";
    }
}

void ui_settings::refresh() {
    plat::Text* t = current_level.get();
    if (!t) return plat::log("ui_settings: no current_level text");
    t->text = label(world().service<plat::Screen>().quality_level());
}

void ui_settings::changeto(int l) {
    // The platform keeps the level within its presets (and says so when it had to).
    world().service<plat::Screen>().set_quality_level(l);
    refresh();
}

void ui_settings::changeto_pressed(const std::string& l) {
    int level = 0;
    // from_chars accepts no leading space or plus sign, and the end check refuses leftovers, so
    // "2" passes while "2x", "+2" and an empty text change nothing.
    const auto [end, err] = std::from_chars(l.data(), l.data() + l.size(), level);
    if (err != std::errc{} || end != l.data() + l.size()) {
        plat::log("changeto: \"" + l + "\" is not a quality level; nothing changed");
        return;
    }
    changeto(level);
}
