// The match state of a room. The host advances it (waiting for players, a countdown, the match,
// a pause) and streams it with a status line; every peer moves its own character when the host
// says a match starts, ends or is prepared again, and keeps its own respawn wait.
#pragma once

#include "flow/g_players_mng.h"
#include "platform/core/component.h"

#include <cstdint>
#include <string>
#include <vector>

enum class game_state : int32_t { none = 0, waiting = 1, starting = 2, ongoing = 3, ended = 4 };
PLAT_ENUM_NAMES(game_state, "none", "waiting", "starting", "ongoing", "ended")

class g_currentgame : public plat::Component, public plat::NetStreamed {
public:
    static inline plat::Instance<g_currentgame> ins;

    int min_players = 0;                         // configured
    float lobby_duration = 0;                    // configured
    game_state current_state = game_state::none; // configured initial value
    float timer = 0;                             // the host's clock; 0 at every change of state
    std::string stat_string;
    bool show_gameover = false;  // configured
    std::vector<int> item_cache; // bought for the next life
    float respawn_timer = 0;
    float respawn_max_timer = 0;

    static constexpr float pause_after_match = 10;

    void describe(plat::Fields& f) override {
        f("min_players", min_players)("lobby_duration", lobby_duration)("current_state", current_state);
        f("show_gameover", show_gameover);
    }
    static void operations(plat::Ops<g_currentgame>& o);
    void on_create() override { ins = this; }
    void on_update() override;
    void on_stream(plat::NetStream& s) override;

    // The host's change of state, with the calls that go with it.
    void ChangeState(game_state s);
    // From the host, on every peer.
    void start_round();
    void winner();
    void start_game_again();
    void respawned();

private:
    void local_player_frame();
    void host_frame();
    void rpc_all(const char* name);
};
