// A program that tests start (redis-server, redis-cli, holdout-server), with its output (both streams)
// read as it comes. Killed when the test lets go of it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

struct Program {
    pid_t pid = -1;
    int out = -1;
    std::string text;

    // args[0] is the program's path.
    explicit Program(std::vector<std::string> args);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();
    void read_more();
    // Runs `tick` until the output holds `what` (at most `ms` of real time).
    bool until(
        const std::string& what, const std::function<void()>& tick = [] {}, int ms = 5000);
    // The exit status, once it has ended (-1 when it did not end normally).
    int wait();
    // Kills it at once, as a crash would.
    void kill_now();
};

// A loopback TCP port that was free a moment ago.
int free_tcp_port();

// The path of an installed program (in the usual bin folders), or "" where it is not installed.
std::string find_program(const char* name);

// A redis-server of one's own on a free loopback port, without saving anything; killed with this.
struct RedisProgram {
    std::string server = find_program("redis-server");
    std::string cli_path = find_program("redis-cli");
    int port = 0;
    std::unique_ptr<Program> program;

    [[nodiscard]] bool installed() const { return !server.empty() && !cli_path.empty(); }
    // Starts it and waits until it takes connections.
    bool start();
    [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(port); }
    // What redis-cli prints for a command.
    std::string cli(std::vector<std::string> args) const;
};
