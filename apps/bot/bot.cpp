#include "apps/bot/bot.h"

#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/ui/layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace bot {

using plat::Vec3;

namespace {
constexpr float rad = 3.14159265f / 180;

float yaw_of(Vec3 d) {
    return std::atan2(d.x, d.z) / rad;
}
// Positive looks down, as the camera's pitch does.
float pitch_of(Vec3 d) {
    const float flat = std::sqrt(d.x * d.x + d.z * d.z);
    return -std::atan2(d.y, flat) / rad;
}
float wrap(float deg) {
    while (deg > 180) deg -= 360;
    while (deg < -180) deg += 360;
    return deg;
}

// The ammunition readout, "12/30": the magazine and the stock; {-1, -1} when none is shown.
struct Ammo {
    int mag = -1, stock = -1;
};
Ammo ammo_in(const View& v) {
    auto number = [](const std::string& t, size_t& i) {
        int n = 0;
        const size_t from = i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && n < 100000)
            n = n * 10 + (t[i++] - '0');
        return i > from ? n : -1;
    };
    for (const std::string& t : v.texts) {
        size_t i = 0;
        const int mag = number(t, i);
        if (mag < 0 || i >= t.size() || t[i] != '/') continue;
        ++i;
        const int stock = number(t, i);
        // The stock of an endless supply is not a number.
        return {mag, stock < 0 ? 1000 : stock};
    }
    return {};
}

// The coins readout, "4430 $"; -1 when none is shown.
int coins_in(const View& v) {
    for (const std::string& t : v.texts) {
        if (t.size() < 3 || !t.ends_with(" $")) continue;
        int n = 0;
        size_t i = 0;
        for (; i + 2 < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && n < 10000000; ++i)
            n = n * 10 + (t[i] - '0');
        if (i > 0 && i + 2 == t.size()) return n;
    }
    return -1;
}

constexpr std::string_view rounds_button = "10 rounds in hand: 30 $";
constexpr int rounds_price = 30;

// Screens that take the player out of the fight.
bool death_screen(const View& v) {
    return v.shows("Spectating") || v.shows("You died") || v.shows("You lost") || v.shows("Game over");
}
} // namespace

Bot::Bot(plat::World& w, uint64_t seed, Plan plan)
    : world_(w), random_(seed ^ 0x5bd1e995u), plan_(std::move(plan)) {
    w.service<plat::Input>().set_source([this](plat::Input& in) { play(in); });
}

Bot::~Bot() {
    world_.service<plat::Input>().set_source({});
}

void Bot::set_plan(Plan p) {
    plan_ = std::move(p);
    wait_frames_ = 0;
}

void Bot::play(plat::Input& in) {
    ++tally_.frames;
    const View v = look(world_);
    plat::InputDevice& touch = in.touch();
    if (fire_held_) {
        touch.release_button(0);
        fire_held_ = false;
    }
    // The status line counts the players live only while a match runs.
    const bool match = v.has_self && v.text_ending(" more Players live");
    if (match && !in_match_) ++tally_.matches;
    in_match_ = match;
    if (tap_cooldown_ > 0) --tap_cooldown_;
    if (reload_cooldown_ > 0) --reload_cooldown_;
    if (shop_cooldown_ > 0) --shop_cooldown_;

    const bool dead = death_screen(v);
    if (dead && !was_dead_) ++tally_.deaths;
    was_dead_ = dead;

    count_hits_and_shots(v);
    // A lost connection sends it to the menu, from where it goes back in; the dialog lies over
    // the game, whose character may still stand there.
    if (plan_.multiplayer() && v.shows("Lost the connection to the game.") && tap_cooldown_ == 0)
        if (const SeenButton* b = v.button("Back to the menu")) {
            plat::World::Scope scope(world_);
            if (plat::ui_tap(b->at) > 0) plat::log("bot: taps \"Back to the menu\" after a lost connection");
            tap_cooldown_ = 30;
            return;
        }
    if (plan_.mode == Plan::Mode::leave || plan_.mode == Plan::Mode::rest) {
        touch.set_axis("Horizontal", 0);
        touch.set_axis("Vertical", 0);
        if (plan_.mode == Plan::Mode::leave) on_screens(v, in);
        return;
    }
    if (const SeenButton* buy = v.button(rounds_button)) return shop(v, *buy);
    shopping_ = 0;
    // The menu, the death screens and the end screens: every screen with a button to go on.
    if (!v.has_self || dead || v.button("Play") || v.button("Leave the game")) {
        on_screens(v, in);
        if (!v.has_self || dead) return;
    } else {
        wait_frames_ = 0;
    }
    fight(v, in);
}

void Bot::on_screens(const View& v, plat::Input& in) {
    plat::InputDevice& touch = in.touch();
    touch.set_axis("Horizontal", 0);
    touch.set_axis("Vertical", 0);
    ++wait_frames_;
    if (tap_cooldown_ > 0) return;
    auto tap = [&](const SeenButton& b) {
        plat::World::Scope scope(world_);
        if (plat::ui_tap(b.at) > 0) {
            plat::log("bot: taps \"" + b.label + "\"");
            if (b.label == "Play") ++tally_.games;
        }
        tap_cooldown_ = 30;
        wait_frames_ = 0;
    };
    if (plan_.mode == Plan::Mode::leave) {
        // Out through the exit and its question; the menu is where it stays.
        for (const char* label : {"Leave", "Leave the game", "Back to the menu", "Exit"})
            if (const SeenButton* b = v.button(label)) return tap(*b);
        return;
    }
    if (v.button("Multiplayer") && !v.has_self) return on_menu(v, tap);
    if (const SeenButton* b = v.button("Play")) return tap(*b);
    if (const SeenButton* b = v.button("Spawn")) return tap(*b);
    if (plan_.multiplayer()) {
        // A match brings the player back by itself, however long it takes; only a lost
        // connection sends it to the menu, from where it goes back in.
        if (const SeenButton* b = v.button("Back to the menu");
            b && v.shows("Lost the connection to the game."))
            return tap(*b);
        return;
    }
    // After a death the match brings the character back after its pause; only if nothing happens
    // for longer than that, leave and start again from the menu.
    const bool stuck = death_screen(v) ? wait_frames_ > 16 / dt_ : wait_frames_ > 2 / dt_;
    if (!stuck) return;
    if (const SeenButton* b = v.button("Back to the menu")) return tap(*b);
    if (death_screen(v) || !v.has_self)
        if (const SeenButton* b = v.button("Leave the game")) return tap(*b);
}

void Bot::on_menu(const View& v, const std::function<void(const SeenButton&)>& tap) {
    if (!plan_.multiplayer()) {
        if (const SeenButton* b = v.button("Play")) return tap(*b);
        if (const SeenButton* b = v.button("Single player")) return tap(*b);
        return;
    }
    if (const SeenButton* b = v.button("Connect")) {
        tap(*b);
        tap_cooldown_ = static_cast<long>(3 / dt_); // connecting takes a round trip or a few
        return;
    }
    // The lobby shows once connected: the room list and the button that makes a room.
    const SeenButton* create = v.button("Create a room");
    if (!create) return tap(*v.button("Multiplayer"));
    if (plan_.mode == Plan::Mode::create) {
        ++tally_.games;
        tap(*create);
        tap_cooldown_ = static_cast<long>(3 / dt_);
    } else if (plan_.mode == Plan::Mode::join) {
        if (const SeenButton* join = v.button_beside("Join", plan_.room)) {
            ++tally_.games;
            plat::World::Scope scope(world_);
            plat::log("bot: joins room " + plan_.room);
            tap(*join);
            tap_cooldown_ = static_cast<long>(3 / dt_);
        }
    }
}

void Bot::count_hits_and_shots(const View& v) {
    // Each hit shows a marker for a moment, each shot a flash at the muzzle: count the new ones.
    const int markers = static_cast<int>(std::count(v.pictures.begin(), v.pictures.end(), "hit"));
    if (markers > markers_shown_) tally_.hits += markers - markers_shown_;
    markers_shown_ = markers;
    // A shot takes a round from the magazine readout; without one, the muzzle flashes tell.
    const Ammo a = ammo_in(v);
    if (a.mag >= 0 && last_mag_ >= 0 && a.mag < last_mag_)
        tally_.shots += last_mag_ - a.mag;
    else if (a.mag < 0 && v.flashes > flashes_shown_)
        tally_.shots += v.flashes - flashes_shown_;
    flashes_shown_ = v.flashes;
    last_mag_ = a.mag;
    last_stock_ = a.stock;
}

void Bot::turn_toward(const View& v, Vec3 point, plat::Input& in, float& yaw_err, float& pitch_err) {
    const Vec3 to = point - v.eye;
    yaw_err = steer(v, yaw_of(to), pitch_of(to), in);
    pitch_err = pitch_of(to) - pitch_of(v.look);
}

float Bot::steer(const View& v, float yaw_goal, float pitch_goal, plat::Input& in) {
    const float yaw = yaw_of(v.look), pitch = pitch_of(v.look);
    // Learn how far the camera turned for the last push of the axes.
    if (have_last_) {
        if (std::fabs(last_dx_) > 0.2f) {
            const float g = wrap(yaw - last_yaw_) / last_dx_;
            if (g > 0.05f && g < 50) yaw_gain_ += (g - yaw_gain_) * 0.3f;
        }
        if (std::fabs(last_dy_) > 0.2f) {
            const float g = -(pitch - last_pitch_) / last_dy_;
            if (g > 0.05f && g < 50) pitch_gain_ += (g - pitch_gain_) * 0.3f;
        }
    }
    const float yaw_err = wrap(yaw_goal - yaw);
    const float pitch_err = pitch_goal - pitch;
    // Most of the way each frame, as a hand on a mouse does; never a wild flick.
    const float dx = std::clamp(yaw_err * 0.6f / yaw_gain_, -20.0f, 20.0f);
    const float dy = std::clamp(-pitch_err * 0.6f / pitch_gain_, -20.0f, 20.0f);
    in.touch().add_axis_delta("Mouse X", dx);
    in.touch().add_axis_delta("Mouse Y", dy);
    last_dx_ = dx, last_dy_ = dy, last_yaw_ = yaw, last_pitch_ = pitch, have_last_ = true;
    return yaw_err;
}

// In the shop: a few boxes of rounds for the gun in hand while the coins last, then back to the fight.
void Bot::shop(const View& v, const SeenButton& buy) {
    if (tap_cooldown_ > 0) return;
    plat::World::Scope scope(world_);
    tap_cooldown_ = 20;
    const int coins = coins_in(v);
    if (shopping_ < 3 && coins >= rounds_price) {
        ++shopping_;
        if (plat::ui_tap(buy.at) > 0) plat::log("bot: buys \"" + buy.label + "\"");
        return;
    }
    if (const SeenButton* back = v.button("Back"))
        if (plat::ui_tap(back->at) > 0) plat::log("bot: leaves the shop");
}

// The loot dialog lists what lies in reach: take it all, a row at a time.
void Bot::take_loot(const View& v) {
    if (tap_cooldown_ > 0) return;
    for (const SeenButton& b : v.buttons)
        if (b.panel == "loot") {
            plat::World::Scope scope(world_);
            if (plat::ui_tap(b.at) > 0) {
                plat::log("bot: takes " + b.label);
                ++tally_.taken;
            }
            tap_cooldown_ = 15;
            return;
        }
}

void Bot::fight(const View& v, plat::Input& in) {
    plat::InputDevice& touch = in.touch();
    take_loot(v);
    float forward = 0, side = 0;
    // Bare hands, or a gun with nothing left to put in it: find something lying about first.
    const bool armed = v.holds_firearm && (last_mag_ != 0 || last_stock_ != 0);
    const SeenZombie* z = v.zombies.empty() ? nullptr : &v.zombies.front();
    // In a match the other players are fair game, the nearest first.
    if (in_match_ && !v.players.empty() && (!z || v.players.front().distance < z->distance))
        z = &v.players.front();
    if (z && !armed && z->distance > 4 && !v.pickups.empty()) z = nullptr;
    if (z) {
        unseen_frames_ = 0;
        float yaw_err = 0, pitch_err = 0;
        turn_toward(v, z->position, in, yaw_err, pitch_err);
        // Fire once the aim rests on it and it is near enough to hit; a press every other frame
        // serves both kinds of trigger.
        const float tolerance = std::clamp(30.0f / std::max(z->distance, 1.0f), 1.0f, 8.0f);
        // An empty gun only clicks; bare hands reach only what stands at arm's length.
        const bool can_hurt = v.holds_firearm ? last_mag_ != 0 : z->distance < 2.5f;
        if (can_hurt && std::fabs(yaw_err) < tolerance && std::fabs(pitch_err) < tolerance &&
            z->distance < 20) {
            touch.press_button(0);
            fire_held_ = true;
            ++tally_.presses;
        }
        if (z->distance < 7 || (!armed && z->distance < 12)) {
            forward = -1;
            if (--strafe_frames_ <= 0) {
                strafe_side_ = random_.value() < 0.5f ? -1.0f : 1.0f;
                strafe_frames_ = static_cast<long>(random_.range(0.8f, 2.0f) / dt_);
            }
            side = strafe_side_ * 0.7f;
        }
    } else if (!armed && !v.pickups.empty()) {
        // Walk to the nearest thing lying about.
        const Vec3 to = v.pickups.front() - v.self;
        if (std::fabs(steer(v, yaw_of(to), 12, in)) < 30) forward = 1;
    } else {
        ++unseen_frames_;
        have_last_ = false;
        // Look around for them, and walk about a little so the walls do not hide them for ever.
        if (--wander_frames_ <= 0) {
            wander_turn_ = random_.range(-1.0f, 1.0f) * 3;
            wander_frames_ = static_cast<long>(random_.range(1.0f, 3.0f) / dt_);
        }
        touch.add_axis_delta("Mouse X", wander_turn_);
        touch.add_axis_delta("Mouse Y", std::clamp((pitch_of(v.look) - 8) * 0.2f, -2.0f, 2.0f));
        if (unseen_frames_ > 2 / dt_) forward = 0.6f;
    }
    touch.set_axis("Horizontal", side);
    touch.set_axis("Vertical", forward);

    // A gun down to its last rounds with none to reload, and nothing lying in view: buy some when
    // no zombie is close.
    const bool dry = v.holds_firearm && last_mag_ >= 0 && last_mag_ <= 2 && last_stock_ == 0;
    if (dry && v.pickups.empty() && (!z || z->distance > 10) && coins_in(v) >= rounds_price &&
        tap_cooldown_ == 0 && shop_cooldown_ == 0)
        if (const SeenButton* b = v.button("Shop")) {
            plat::World::Scope scope(world_);
            if (plat::ui_tap(b->at) > 0) plat::log("bot: taps \"Shop\"");
            tap_cooldown_ = 20;
            // If the rounds do not help (another calibre), do not run back at once.
            shop_cooldown_ = static_cast<long>(20 / dt_);
        }

    // Reload when the magazine runs low and there is stock, or top it up in a quiet moment.
    const bool low = last_mag_ >= 0 && last_mag_ <= 2 && last_stock_ > 0;
    const bool quiet =
        !z && last_stock_ > 0 && unseen_frames_ > 1 / dt_ && unseen_frames_ % static_cast<long>(4 / dt_) == 0;
    if (v.holds_firearm && (low || quiet) && reload_cooldown_ == 0) {
        touch.tap_key('r');
        ++tally_.reloads;
        reload_cooldown_ = static_cast<long>(2.5f / dt_);
    }
}

} // namespace bot
