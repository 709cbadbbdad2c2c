// The match state of a room. The match machine itself comes with the multiplayer matches; the
// fields the game manager and the inventory use are here.
#pragma once

#include "platform/core/world.h"

#include <cstdint>
#include <string>
#include <vector>

enum class game_state : int32_t { none = 0, waiting = 1, starting = 2, ongoing = 3, ended = 4 };
PLAT_ENUM_NAMES(game_state, "none", "waiting", "starting", "ongoing", "ended")

class g_currentgame : public plat::Component {
public:
    static inline plat::Instance<g_currentgame> ins;

    int min_players = 0;                         // configured
    float lobby_duration = 0;                    // configured
    game_state current_state = game_state::none; // configured initial value
    float timer = 0;
    std::string stat_string;
    bool show_gameover = false;  // configured
    std::vector<int> item_cache; // bought for the next life
    float respawn_timer = 0;
    float respawn_max_timer = 0;

    void describe(plat::Fields& f) override {
        f("min_players", min_players)("lobby_duration", lobby_duration)("current_state", current_state);
        f("show_gameover", show_gameover);
    }
    void on_create() override { ins = this; }

    void respawned() {
        respawn_timer = 0;
        respawn_max_timer *= 1.4f;
    }
};

class g_players_mng : public plat::Component {
public:
    static inline plat::Instance<g_players_mng> ins;

    std::vector<plat::Ref<plat::SceneObject>> active_players;
    std::vector<plat::Ref<plat::SceneObject>> ALIVE_players;

    void on_create() override { ins = this; }

    // The score component of a character joins and leaves the scoreboard list; each at most once.
    void add_to_leaderboard(plat::SceneObject* p);
    void remove_from_leaderboard(plat::SceneObject* p);
    // A character died: it is no longer alive in the match.
    void playerdied(plat::SceneObject* p);
};
