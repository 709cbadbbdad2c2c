/*
 * Keeps one current screen state and, on each change, activates the child object whose name equals
 * the requested state name. Buttons, the E key, the start and a lost connection all go through
 * changestateto(), which checks the name, undoes what the old state set up and then applies the
 * new one. on_update() does what must be repeated while a state lasts: scoreboard, cursor lock and
 * music volume. The children have to carry the exact enum names to be shown.
 */
#include "flow/ui_state.h"

#include "flow/g_console.h"
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "flow/loader.h"
#include "hud/joystick_button_stats.h"
#include "hud/ui_ingame.h"
#include "hud/ui_inventory.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/screen.h"
#include "platform/ui/widgets.h"
#include "world/interactable_display.h"

#include <algorithm>
#include <optional>

PLAT_COMPONENT(ui_state)

namespace {
// The position in the name table is used as the enum value, which holds because uistate runs from
// 0 without gaps and the table has the same order. Case matters: "Shop" gives 4, "shop" gives 7.
std::optional<uistate> named(const std::string& rti) {
    const auto names = plat::EnumNames<uistate>::names();
    for (size_t i = 0; i < names.size(); ++i)
        if (rti == names[i]) return static_cast<uistate>(i);
    return std::nullopt;
}

bool match_ongoing() {
    const g_currentgame* game = g_currentgame::ins.get();
    return game && game->current_state == game_state::ongoing;
}
} // namespace

const char* uistate_name(uistate s) {
    const auto names = plat::EnumNames<uistate>::names();
    // A negative value becomes a huge index here, so the single bounds check below covers both
    // ends.
    const auto i = static_cast<size_t>(s);
    return i < names.size() ? names[i] : "";
}

void ui_state::describe(plat::Fields& f) {
    f("ingameui", ingameui)("i_display", i_display)("inv_ui", inv_ui)("game_bg", game_bg);
    f("joystick", joystick)("leaderboard", leaderboard)("Announce_P", Announce_P);
    f("anouncement_pref", anouncement_pref)("fade_object", fade_object);
}

void ui_state::operations(plat::Ops<ui_state>& o) {
    // Screen buttons are bound to these in the level data; none of them comes over the network.
    o("changestateto", &ui_state::changestateto)("disconnect", &ui_state::disconnect);
    o("makeafade", &ui_state::makeafade)("refesh_inventory", &ui_state::refesh_inventory);
}

void ui_state::changestateto(const std::string& rti) {
    const std::optional<uistate> next = named(rti);
    if (!next) {
        plat::log("no screen named \"" + rti + "\": the screen stays " + uistate_name(state));
        return;
    }
    plat::Screen& screen = world().service<plat::Screen>();
    // The cursor is freed on the way out because on_update() handles it only during ingame and
    // would otherwise leave it locked on the next screen.
    if (state == uistate::ingame) {
        screen.set_cursor_lock(plat::CursorLock::None);
        screen.set_cursor_visible(true);
    }
    if (state == uistate::menu) bg_song_fade(false);
    state = *next;
    if (plat::Canvas* touch = joystick.get()) {
        touch->set_enabled(state == uistate::ingame);
        if (state == uistate::ingame)
            if (auto* reload = touch->get<joystick_button_stats>()) reload->check();
    }
    if (state == uistate::menu) bg_song_fade(true);
    if (state == uistate::ingame || state == uistate::Spectate || state == uistate::GameOver ||
        state == uistate::GetStarted)
        makeafade();
    // rti passed named(), so it equals the new state's name. Every other child is hidden, which is
    // why makeafade() puts its overlay under this object's parent instead.
    for (plat::SceneObject* c : object().children()) c->set_active(c->name == rti);
    plat::log("screen " + rti);
}

void ui_state::on_start() {
    // The fade is started by hand because menu is not among the states that fade in. The state is
    // already menu, but the call below is still needed to sort out which children are active.
    makeafade();
    changestateto("menu");
}

void ui_state::on_update() {
    plat::Input& input = world().service<plat::Input>();
    // The change takes effect at once, so the blocks below already see the new state in this
    // frame.
    if (match_ongoing() && g_console::on(&g_console::devmode) &&
        (state == uistate::shop || state == uistate::ingame) && input.native().key_down(plat::key::e))
        changestateto(state == uistate::ingame ? "shop" : "ingame");
    if (state == uistate::ingame)
        if (plat::SceneObject* board = leaderboard.get())
            board->set_active(input.touch().key(plat::key::tab));
    if (!g_console::on(&g_console::mobile_mode) && state == uistate::ingame) {
        // Holding left Alt frees the cursor; it is locked again on the first frame after release.
        const bool lock = !input.native().key(plat::key::left_alt);
        plat::Screen& screen = world().service<plat::Screen>();
        screen.set_cursor_lock(lock ? plat::CursorLock::Locked : plat::CursorLock::None);
        screen.set_cursor_visible(!lock);
    }
    bg_song_fade(!match_ongoing() || state == uistate::menu);
}

void ui_state::on_connection_lost() {
    // The loader decides on the disconnect dialog from the screen as it was when the connection
    // went, so it hears of the loss first, whichever of the two the network tells first.
    if (loader* l = world().find_first<loader>()) l->on_connection_lost();
    changestateto("menu");
    plat::log("got disconnected");
}

void ui_state::makeafade() {
    const plat::SceneObject* tpl = fade_object.get();
    if (!tpl) return plat::log("makeafade: no fade_object");
    world().instantiate(*tpl, object().parent());
}

void ui_state::announcement(const std::string& rt) {
    plat::log("announcement: " + rt);
    const plat::SceneObject* tpl = anouncement_pref.get();
    if (!tpl) return plat::log("announcement: no anouncement_pref");
    plat::SceneObject* a = world().instantiate(*tpl, plat::Vec3{}, plat::Quat::identity());
    if (!a) return;
    if (auto* text = a->get_in_children<plat::Text>(true)) text->text = rt;
    a->set_parent(Announce_P.get(), false);
}

void ui_state::bg_song_fade(bool t) {
    plat::AudioSource* music = game_bg.get();
    if (!music) return;
    // Each step closes a dt-sized share of the remaining gap: at 0.02 s per frame, a volume of 0
    // goes to 0.02, then 0.0396. The clamp keeps a frame longer than one second from overshooting
    // the target.
    const float k = std::clamp(world().dt(), 0.0f, 1.0f);
    music->volume += ((t ? 1.0f : 0.0f) - music->volume) * k;
}

void ui_state::refesh_inventory() {
    if (ui_inventory* inv = inv_ui.get())
        inv->draw();
    else
        plat::log("refesh_inventory: no inventory screen");
}

void ui_state::disconnect() {
    world().service<plat::Net>().disconnect();
}
