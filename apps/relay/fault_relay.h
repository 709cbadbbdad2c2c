// A UDP relay on loopback that stands between games and a room server and spoils the traffic the
// way a bad network does: loss, delay with jitter, reordering, duplication and partitions, each
// direction on its own, every choice drawn from a seeded source.
//
//     relay::FaultRelay r({.server_port = 40440, .up = {.loss = 0.05f, .delay_ms = 80, .jitter_ms = 20}});
//     r.start(&error);          // then games connect to 127.0.0.1:r.port()
//     r.run_in_background();    // or call r.poll() in a loop of one's own
//
// Each game (a source address) gets a socket of its own toward the server, so the server sees as
// many peers as there are games. Only loopback addresses are accepted for the server.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace relay {

// What one direction suffers.
struct Faults {
    float loss = 0;        // fraction of datagrams dropped
    float delay_ms = 0;    // one way
    float jitter_ms = 0;   // the delay varies by up to this either way
    float reorder = 0;     // fraction held back so that later ones pass them
    float reorder_ms = 30; // how long those are held back, beyond their delay
    float duplicate = 0;   // fraction sent twice
};

enum class Way { up, down, both }; // up: game to server

struct Settings {
    int port = 0;        // where games connect; 0: any free port
    int server_port = 0; // the room server on 127.0.0.1
    std::string server_host = "127.0.0.1";
    Faults up, down;
    uint64_t seed = 1;
};

// What went through, counted in datagrams and bytes.
struct Counts {
    uint64_t up = 0, down = 0, up_bytes = 0, down_bytes = 0;
    uint64_t lost = 0, cut = 0, duplicated = 0, reordered = 0;
    size_t games = 0;
};

class FaultRelay {
public:
    explicit FaultRelay(Settings s);
    FaultRelay(const FaultRelay&) = delete;
    FaultRelay& operator=(const FaultRelay&) = delete;
    ~FaultRelay(); // stops the background thread

    // Binds the games' side; false with `error` when it cannot.
    bool start(std::string* error = nullptr);
    [[nodiscard]] int port() const;
    // Moves what arrived and sends what is due, waiting up to `wait_ms` for traffic.
    void poll(int wait_ms = 1);
    // poll() in a thread of its own until stop() or destruction. The calls below are safe from
    // any thread while it runs.
    void run_in_background();
    void stop();

    // Every datagram of that way is dropped for `ms` milliseconds from now, for every game, or
    // only for the game whose source port is `game_port`.
    void partition(Way way, int ms, int game_port = 0);
    // The faults from now on.
    void set_faults(Way way, const Faults& f);
    [[nodiscard]] Counts counts() const;
    // The source ports of the games seen so far.
    [[nodiscard]] std::vector<int> game_ports() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

} // namespace relay
