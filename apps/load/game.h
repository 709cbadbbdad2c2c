// One bot's game for the load tool: its own world, its own socket to the server, the bot at its
// controls, and what a server operator wants to know of it afterwards (frame times, bytes
// received, the lines of its log that tell of something wrong).
#pragma once

#include "apps/bot/session.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace plat {
class World;
}

namespace load {

struct GameSettings {
    std::string name;   // the world's, for the log
    std::string data;   // the level data folder
    std::string server; // HOST:PORT
    std::string log;    // a file for its whole log, when given
    uint64_t seed = 1;
    bot::Plan plan;
};

struct GameStats {
    long frames = 0;
    double frame_ms_sum = 0, frame_ms_max = 0;
    uint64_t wire_bytes = 0;                // everything that arrived on its socket, transport included
    uint64_t message_bytes = 0;             // the messages' own bytes
    double seconds = 0;                     // wall time it ran
    int errors = 0;                         // log lines that tell of something wrong
    std::map<std::string, int> error_lines; // by the line with its numbers blotted out
};

class Game {
public:
    explicit Game(const GameSettings& s);
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;
    ~Game(); // leaves without a word (the bot is asked to leave before, by who wants that)

    // One frame of `dt` game seconds, timed.
    void step(float dt);
    // Killed: the socket drops without a goodbye, as when the game's process dies.
    void vanish();

    [[nodiscard]] plat::World& world() { return *world_; }
    [[nodiscard]] bot::Bot& bot() { return *bot_; }
    [[nodiscard]] const GameSettings& settings() const { return settings_; }
    [[nodiscard]] bool in_room() const;
    [[nodiscard]] std::string room() const;
    [[nodiscard]] bool is_host() const;
    [[nodiscard]] const GameStats& stats() const { return stats_; }
    [[nodiscard]] const bot::Summary& summary() const { return scorer_.summary(); }
    // The last lines of its log, for a report.
    [[nodiscard]] const std::deque<std::string>& recent() const { return recent_; }

    struct Counter; // shared with its links

private:
    void scan_log();

    GameSettings settings_;
    std::string prefs_;
    std::unique_ptr<plat::World> world_;
    std::shared_ptr<Counter> counter_;
    std::unique_ptr<bot::Bot> bot_;
    bot::Scorer scorer_;
    GameStats stats_;
    std::deque<std::string> recent_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log_file_{nullptr, &std::fclose};
    double started_ = 0;
};

// A log line tells of something wrong.
[[nodiscard]] bool is_error_line(const std::string& line);

} // namespace load
