// A program that tests start (redis-server, redis-cli, holdout-server), with its output (both streams)
// read as it comes. Killed when the test lets go of it.
#pragma once

#include <functional>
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
