#include "flow/ui_settings.h"

#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"
#include "platform/render/screen.h"
#include "platform/ui/widgets.h"

#include <algorithm>
#include <charconv>

namespace {
constexpr const char* volume_key = "volume";
constexpr int full_volume = 100;

bool whole_number(const std::string& s, int& out) {
    const auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), out);
    return err == std::errc{} && end == s.data() + s.size();
}
} // namespace

PLAT_COMPONENT(ui_settings)

void ui_settings::describe(plat::Fields& f) {
    f("current_level", current_level)("volume_level", volume_level);
}

void ui_settings::operations(plat::Ops<ui_settings>& o) {
    o("changeto", &ui_settings::changeto_pressed)("refresh", &ui_settings::refresh);
    o("changevolume", &ui_settings::changevolume_pressed);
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
    if (plat::Text* v = volume_level.get()) v->text = " Volume : " + std::to_string(stored_volume(world()));
}

int ui_settings::stored_volume(plat::World& w) {
    plat::Prefs& prefs = w.service<plat::Prefs>();
    if (!prefs.has_key(volume_key)) return full_volume;
    const int v = prefs.get_int(volume_key);
    if (v < 0 || v > full_volume) {
        plat::log("settings: stored volume " + std::to_string(v) + " is not 0..100; playing at 100");
        return full_volume;
    }
    return v;
}

void ui_settings::apply_volume(plat::World& w) {
    w.service<plat::Audio>().set_master_volume(static_cast<float>(stored_volume(w)) / full_volume);
}

void ui_settings::changevolume(int step) {
    const int v =
        std::clamp(stored_volume(world()) + std::clamp(step, -full_volume, full_volume), 0, full_volume);
    world().service<plat::Prefs>().set_int(volume_key, v);
    apply_volume(world());
    refresh();
}

void ui_settings::changevolume_pressed(const std::string& step) {
    int n = 0;
    if (!whole_number(step, n)) {
        plat::log("changevolume: \"" + step + "\" is not a step; nothing changed");
        return;
    }
    changevolume(n);
}

void ui_settings::changeto(int l) {
    // The platform keeps the level within its presets (and says so when it had to).
    world().service<plat::Screen>().set_quality_level(l);
    refresh();
}

void ui_settings::changeto_pressed(const std::string& l) {
    int level = 0;
    if (!whole_number(l, level)) {
        plat::log("changeto: \"" + l + "\" is not a quality level; nothing changed");
        return;
    }
    changeto(level);
}
