/*
 * Writes game values into the Text, Image or Rect on its own object, as chosen by the show
 * switches. Each frame on_update() settles which player to read, then runs the player readouts,
 * the coins and the world readouts. The order matters because a widget holds one value: if several
 * text switches are on, the last one written stays. Text goes through Line and its shared buffer,
 * and the widgets come from text(), image() and rect(), which report a missing one.
 */
#include "hud/show_stats.h"

#include "combat/stats.h"
#include "enemies/wave_mng.h"
#include "flow/KD_mng.h"
#include "flow/g_console.h"
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "flow/ui_framerate.h"
#include "items/ammo_cache.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/net/net.h"
#include "platform/ui/widgets.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

PLAT_COMPONENT(show_stats)

using plat::SceneObject;

namespace {
// Whole seconds and health points are cut toward zero, as the readouts print them.
int whole(float v) {
    // Converting infinity or NaN to int is undefined, so those read as 0. 12.9 gives 12 and -0.5
    // gives 0.
    return std::isfinite(v) ? static_cast<int>(std::trunc(v)) : 0;
}

// A share of a maximum; a maximum of zero (nothing configured yet) gives an empty share rather
// than an infinite bar.
float share(float v, float max) {
    // The result is not limited to 1: 150 of 100 gives 1.5.
    return max > 0 ? v / max : 0;
}

// Builds a readout's text in a buffer kept between frames, so a steady readout allocates nothing;
// the text is written when the line ends, and only if it changed.
class Line {
public:
    // Clearing the shared buffer means two Lines must never be alive together. The temporaries
    // used below end with their statement, which is also when their text is set. A null target is
    // allowed: the text is built and dropped.
    Line(std::string& buf, plat::Text* to) : s_(buf), to_(to) { s_.clear(); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    ~Line() {
        if (to_ && to_->text != s_) to_->text = s_;
    }
    Line& operator<<(std::string_view v) {
        s_.append(v);
        return *this;
    }
    Line& operator<<(int v) {
        // A 32-bit int takes at most 11 characters with its sign, so the conversion cannot run out
        // of room.
        char b[16];
        const auto r = std::to_chars(b, b + sizeof b, v);
        s_.append(b, r.ptr);
        return *this;
    }
    // Up to 7 significant digits, no trailing zeros.
    Line& operator<<(float v) {
        char b[32];
        const int n = std::snprintf(b, sizeof b, "%.7g", static_cast<double>(v));
        // snprintf returns the length it wanted, or a negative number on error. The clamp limits
        // that to what the buffer holds and makes an error append nothing.
        s_.append(b, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof b) - 1)));
        return *this;
    }

private:
    std::string& s_;
    plat::Text* to_;
};

// Null when there is no equipment, nothing in the used slot, or the item is not a weapon. The
// pointer is borrowed from the item, so it is fetched anew each update and not stored.
const weapon_properties* held_weapon(const SceneObject& me) {
    const auto* eq = me.get<p_equipment>();
    return eq && eq->use_slot ? eq->use_slot->weapon_prop.get() : nullptr;
}
} // namespace

void show_stats::describe(plat::Fields& f) {
    f("showhealthbar", showhealthbar)("show_health_opacity", show_health_opacity);
    f("showhealthtext", showhealthtext)("show_cap", show_cap)("showammo", showammo);
    f("showammoicon", showammoicon)("showammocon", showammocon)("showammoname", showammoname);
    f("showmoney", showmoney)("showicon", showicon)("showvectoricon", showvectoricon);
    f("show_wavenumber", show_wavenumber)("show_left", show_left)("show_name", show_name)("show_KD", show_KD);
    f("show_kills", show_kills)("show_deaths", show_deaths)("show_total_kills", show_total_kills);
    f("show_total_deaths", show_total_deaths)("show_kill_goal", show_kill_goal)("show_ping", show_ping);
    f("show_game_status", show_game_status)("show_spawn_bar", show_spawn_bar);
    f("show_spawn_time_text", show_spawn_time_text)("showarmorbar", showarmorbar);
    f("showmultiplier", showmultiplier)("show_distance", show_distance);
}

void show_stats::on_update() {
    const g_mang* gm = g_mang::instance();
    const SceneObject* cached = player.get();
    // The manager's player is taken over only once the cached one is missing or destroyed; until
    // then the cached one stays in use.
    if (!cached || cached->is_destroyed())
        if (SceneObject* local = gm ? gm->player.get() : nullptr; local && !local->is_destroyed())
            player = local;

    const SceneObject* me = player.get();
    // No living replacement was found, so the destroyed object must not be read.
    if (me && me->is_destroyed()) me = nullptr;
    if (me) {
        said_no_player_ = false;
        player_readouts(*me);
    } else if (!said_no_player_ &&
               (showhealthbar || show_health_opacity || showhealthtext || show_cap || showammo ||
                showammoicon || showammocon || showammoname || showicon || showvectoricon)) {
        // Logged once per absence, and only if a switch that needs the player is on; finding a
        // player clears the flag. Meanwhile the player widgets keep their last content.
        said_no_player_ = true;
        plat::log("show_stats on " + object().name + ": no local player to read");
    }
    // The coins come ninth; only text readouts come before them, so after the player's is the same.
    if (showmoney && gm) Line(line_, text()) << gm->coins << " $";
    world_readouts();
}

// Readouts 1 to 8, 10 and 11 of the fixed order.
void show_stats::player_readouts(const SceneObject& me) {
    const auto* st = me.get<stats>();
    const auto* inv = me.get<p_items>();
    const auto* eq = me.get<p_equipment>();
    const item* held = eq && eq->use_slot ? eq->use_slot.get() : nullptr;
    const weapon_properties* w = held_weapon(me);
    const bool firearm = w && w->type != weapontype::none && w->type != weapontype::melee;
    const float health = st ? st->health : 0;
    const float maxhealth = st ? st->maxhealth : 0;

    if (showhealthbar && st)
        if (plat::Rect* r = rect()) {
            // A rectangle sits centred on its place: keep the left end where the full bar had it.
            if (!bar_placed_) {
                // Taken once, before the first resize: reading it again from the moved bar would
                // make the bar drift. With a healthbar_width of 200 centred at x = 0 the left end
                // is -100; at half health the bar is 100 wide and its centre goes to -50.
                bar_left_ = r->local_position().x - healthbar_width / 2;
                bar_placed_ = true;
            }
            r->size.x = share(health, maxhealth) * healthbar_width;
            plat::Vec3 at = r->local_position();
            at.x = bar_left_ + r->size.x / 2;
            r->set_local_position(at);
        }
    if (show_health_opacity && st)
        if (plat::Image* im = image()) {
            plat::Color c = t;
            // Opacity runs against health: full health gives 0, 25 of 100 gives 0.75.
            c.a = 1 - share(health, maxhealth);
            im->color = c;
        }
    // Health is cut to whole points before the percentage is taken, so 49.9 of 200 reads 24.5, not
    // 24.95.
    if (showhealthtext && st)
        Line(line_, text()) << share(static_cast<float>(whole(health)), maxhealth) * 100;
    if (show_cap && inv) Line(line_, text()) << "You Can Carry " << inv->cap << " more items";
    if (showammo) {
        // The Line is opened before the firearm test so that an empty text replaces the old count
        // when no firearm is held.
        Line l(line_, text());
        if (firearm) {
            l << w->ammo << "/";
            if (g_console::on(&g_console::infinite_stock_ammo))
                l << "\xE2\x88\x9E";
            else
                l << (inv ? inv->get_quantity_of(w->ammoname) : 0);
        }
    }
    if (showammoicon)
        if (plat::Image* im = image()) {
            const auto* cache = g_mang::instance() ? g_mang::instance()->object().get<ammo_cache>() : nullptr;
            // Without a firearm the image is only switched off and keeps its old sprite; with a
            // firearm but no ammo_cache the sprite is blanked.
            im->set_enabled(firearm);
            if (firearm) im->sprite = cache ? cache->geticon(w->ammoname) : plat::Picture{};
        }
    if (showammocon)
        if (plat::Image* im = image()) {
            // An ammunition name the catalogue does not know has no icon to show.
            const item_ptr kind = firearm && inv ? inv->finditem(w->ammoname) : nullptr;
            // The lookup goes through the player's p_items, so a player without that component
            // shows no icon either.
            im->set_enabled(kind != nullptr);
            if (kind) im->sprite = kind->icon;
        }
    // Unlike the count, this is also written for a melee weapon, and it is emptied when no weapon
    // is held.
    if (showammoname) Line(line_, text()) << (w ? std::string_view(w->ammoname) : std::string_view());
    if (showicon)
        if (plat::Image* im = image()) im->sprite = held ? held->icon : plat::Picture{};
    if (showvectoricon)
        if (plat::Image* im = image()) im->sprite = held ? held->vector_icon : plat::Picture{};
}

// Readouts 12 to 24, which read managers rather than the player.
void show_stats::world_readouts() {
    // While a manager has no instance its readouts are skipped, so their widgets keep what they
    // last showed.
    if (const wave_mng* waves = wave_mng::ins.get()) {
        if (show_wavenumber) Line(line_, text()) << "WAVE " << waves->wave;
        if (show_left) {
            // Zero left switches the line from the remaining count to the countdown; a rest_time
            // of 7.8 prints as 7s.
            if (waves->left != 0)
                Line(line_, text()) << "Remaining " << waves->left;
            else
                Line(line_, text()) << "Time Left until next wave " << whole(waves->rest_time) << "s";
        }
    }
    if (show_name)
        if (const g_mang* gm = g_mang::instance()) Line(line_, text()) << gm->name;
    if (KD_mng* kd = KD_mng::ins.get()) {
        if (show_KD) Line(line_, text()) << kd->KD;
        if (show_kills) Line(line_, text()) << kd->kills;
        if (show_deaths) Line(line_, text()) << kd->deaths;
        if (show_total_kills) Line(line_, text()) << kd->total_kills;
        if (show_total_deaths) Line(line_, text()) << kd->total_deaths;
        if (show_kill_goal)
            if (plat::Image* im = image()) im->set_fill_amount(kd->progressive_kills());
    }
    if (show_ping) {
        // Both sources may be absent, in which case their numbers print as 0 and the line still
        // appears.
        const plat::Net* net = world().find_service<plat::Net>();
        const ui_framerate* fps = ui_framerate::ins.get();
        Line(line_, text()) << "Ping :" << (net ? net->rtt_ms() : 0)
                            << "ms\n Frames :" << (fps ? fps->Frames : 0.0f) << "fps";
    }
    if (const g_currentgame* game = g_currentgame::ins.get()) {
        if (show_game_status) Line(line_, text()) << game->stat_string;
        if (show_spawn_bar)
            if (plat::Image* im = image())
                im->set_fill_amount(share(game->respawn_timer, game->respawn_max_timer));
        // Both times are cut before subtracting, which keeps the result whole: a maximum of 5.5
        // with the timer at 1.9 gives 5 - 1 = 4.
        if (show_spawn_time_text)
            Line(line_, text()) << whole(game->respawn_max_timer) - whole(game->respawn_timer)
                                << " seconds left to respawn";
    }
}

// Null is a valid result after the report: Line accepts it, and users of image() and rect() test
// for it.
plat::Text* show_stats::text() {
    plat::Text* c = object().get<plat::Text>();
    if (!c) missing("Text");
    return c;
}

plat::Image* show_stats::image() {
    plat::Image* c = object().get<plat::Image>();
    if (!c) missing("Image");
    return c;
}

plat::Rect* show_stats::rect() {
    plat::Rect* c = object().get<plat::Rect>();
    if (!c) missing("Rect");
    return c;
}

void show_stats::missing(const char* what) {
    // The readouts run every frame, so the report is made once per component. The flag is shared
    // by all three widget kinds, so only the first missing kind is named.
    if (said_missing_) return;
    said_missing_ = true;
    plat::log("show_stats on " + object().name + ": a switch writes a " + what + " the object does not have");
}
