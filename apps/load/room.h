// One room of the load tool: a bot makes it from the lobby, the others join it from the room list,
// they play; now and then the host's game is killed and a new game joins in its place; at the end
// the bots rest, the peers are checked against each other, and everyone leaves.
#pragma once

#include "apps/load/game.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace load {

struct RoomSettings {
    int index = 0; // rooms made before this one on the server: it waits for them in the list
    int players = 4;
    float seconds = 60;      // of play, from the moment the room is made
    float kill_every = 0;    // seconds between host kills; 0: none
    float restart_after = 3; // seconds until the killed game's replacement starts
    float join_every = 0.5f; // seconds between the joiners' starts
    float settle = 3;        // seconds of rest before the first check
    std::string data, server;
    std::string logs; // a folder for every game's log, when given
    uint64_t seed = 1;
};

struct RoomReport {
    std::string room; // its name in the lobby
    int games = 0;    // games that played in it, replacements included
    int host_kills = 0;
    int matches = 0; // matches begun, as the longest-lived game saw them
    int kills = 0, deaths = 0, taken = 0;
    double bytes_per_client_per_second = 0; // mean over its games, on the wire
    double slowest_mean_ms = 0, slowest_max_ms = 0;
    int errors = 0;
    std::map<std::string, int> error_lines;
    std::vector<std::string> disagreements; // empty: its peers agreed
    std::vector<std::string> notes;         // differences the game's rules allow
    bool agreed = false;
    bool finished = false;
    std::string failure; // why it could not play, if so
};

class Room {
public:
    explicit Room(RoomSettings s);
    // One frame of every game.
    void tick(float dt);
    [[nodiscard]] bool done() const { return phase_ == Phase::done; }
    // Its games rest for the check: the network's faults may stop.
    [[nodiscard]] bool settling() const { return phase_ == Phase::settle || phase_ == Phase::check; }
    [[nodiscard]] const RoomReport& report() const { return report_; }
    [[nodiscard]] const std::vector<std::unique_ptr<Game>>& games() const { return games_; }

private:
    enum class Phase { make, play, settle, check, leave, done };
    void add_game(bot::Plan plan);
    void retire(Game& g);
    void fail(const std::string& why);
    void say(const std::string& what) const; // a progress line on stderr

    RoomSettings s_;
    Phase phase_ = Phase::make;
    std::vector<std::unique_ptr<Game>> games_;
    RoomReport report_;
    float time_ = 0, phase_time_ = 0, next_kill_ = 0, next_join_ = 0;
    float restart_at_ = -1;
    int joiners_started_ = 0, checks_ = 0;
    uint64_t next_seed_ = 0;
    double phase_wall_ = 0; // wall time the phase began
};

} // namespace load
