#include "apps/bot/session.h"

#include "enemies/wave_mng.h"
#include "flow/KD_mng.h"
#include "flow/g_mang.h"
#include "platform/core/world.h"

#include <cstdio>

namespace bot {

void Scorer::watch(plat::World& w, const Tally& t) {
    plat::World::Scope scope(w);
    // A new game rebuilds the managers, so their counters start again from 0.
    const int kills = KD_mng::ins ? KD_mng::ins->kills : 0;
    if (kills < last_kills_) kills_base_ += last_kills_;
    const int paid_before = s_.paid_kills;
    last_kills_ = kills;
    s_.paid_kills = kills_base_ + kills;

    const int coins = g_mang::instance() ? g_mang::instance()->coins : 0;
    // The single-player purse arrives in one step at the start; everything else was earned.
    if (coins > last_coins_ && coins - last_coins_ < 4000) s_.coins_earned += coins - last_coins_;
    last_coins_ = coins;
    s_.coins = coins;

    if (wave_mng* wm = wave_mng::ins.get()) {
        s_.waves = std::max(s_.waves, wm->wave);
        // Wave zombies die only by the player's hand here, and pay nothing.
        if (wm->wave == last_wave_ && wm->left < last_left_) s_.wave_kills += last_left_ - wm->left;
        last_left_ = wm->left;
        const bool resting = wm->rest_active;
        if (resting && !resting_ && wm->wave == last_wave_ && wm->wave > 0) ++s_.waves_ended;
        resting_ = resting;
        last_wave_ = wm->wave;
    }
    s_.kills = s_.paid_kills + s_.wave_kills;
    // What the player sees as it happens: the hit markers and the kills the game paid for.
    if (t.hits > s_.hits) w.log().write("score: hit (" + std::to_string(t.hits) + " so far)");
    if (s_.paid_kills > paid_before) w.log().write("score: a kill paid, " + std::to_string(coins) + " coins");
    s_.deaths = t.deaths;
    s_.shots = t.shots;
    s_.hits = t.hits;
    s_.games = t.games;
    s_.seconds = w.time();
}

bool session_over(const SessionRules& r, long frame, const Tally& t) {
    return (r.frames >= 0 && frame >= r.frames) || (r.max_deaths > 0 && t.deaths >= r.max_deaths);
}

std::string describe(const Summary& s) {
    char buf[512];
    const int m = static_cast<int>(s.seconds) / 60, sec = static_cast<int>(s.seconds) % 60;
    std::snprintf(buf, sizeof buf,
                  "session summary\n"
                  "  waves reached  %d (%d ended)\n"
                  "  kills          %d (%d paid)\n"
                  "  deaths         %d\n"
                  "  coins          %d (%d earned)\n"
                  "  shots fired    %ld, hit %ld\n"
                  "  games          %d\n"
                  "  time played    %d:%02d",
                  s.waves, s.waves_ended, s.kills, s.paid_kills, s.deaths, s.coins, s.coins_earned, s.shots,
                  s.hits, s.games, m, sec);
    return buf;
}

} // namespace bot
