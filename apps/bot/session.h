// A bot's session: the frames it plays, when it ends, and the summary printed at its end.
// The summary is the scoreboard a player would read after playing: it looks at the game's
// counters, which the bot itself never does.
#pragma once

#include "apps/bot/bot.h"

#include <string>

namespace plat {
class World;
}

namespace bot {

struct Summary {
    int waves = 0;       // the highest wave reached
    int waves_ended = 0; // rests begun after a wave's last zombie
    int kills = 0;       // zombies the bot killed
    int paid_kills = 0;  // of them, the kills the game paid for
    int wave_kills = 0;
    int deaths = 0;
    int coins = 0;        // coins at the end
    int coins_earned = 0; // coins paid during play (the single-player purse not counted)
    long shots = 0;
    long hits = 0;
    int games = 0;
    float seconds = 0; // game time played
};

// Follows the game's counters frame by frame, across scene reloads.
class Scorer {
public:
    void watch(plat::World& w, const Tally& t);
    [[nodiscard]] const Summary& summary() const { return s_; }

private:
    Summary s_;
    int kills_base_ = 0, last_kills_ = 0;
    int last_coins_ = 0;
    int last_wave_ = 0;
    int last_left_ = 0;
    bool resting_ = false;
};

// When the session ends: after `frames` frames (if >= 0), or at the bot's `max_deaths`-th death.
struct SessionRules {
    long frames = -1;
    int max_deaths = 3;
};
[[nodiscard]] bool session_over(const SessionRules& r, long frame, const Tally& t);

// The summary as the lines printed at the end of a session.
[[nodiscard]] std::string describe(const Summary& s);

} // namespace bot
