// holdout-server run as a program by a test, its output (both streams) read as it comes.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace test_server {
struct Program {
    pid_t pid = -1;
    int out = -1;
    std::string text;

    explicit Program(std::vector<std::string> args) {
        args.insert(args.begin(), HOLDOUT_SERVER);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        out = fds[0];
        fcntl(out, F_SETFL, O_NONBLOCK);
    }
    ~Program() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }
    void read_more() {
        char buf[4096];
        for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    }
    // Runs `tick` until the output holds `what` (at most five seconds).
    bool until(
        const std::string& what, const std::function<void()>& tick = [] {}) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (read_more(); text.find(what) == std::string::npos; read_more()) {
            if (std::chrono::steady_clock::now() > end) return false;
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Waits for the line saying where it listens; "" when it never comes.
    std::string address() {
        const std::string says = "serving on 127.0.0.1:";
        if (!until(says)) return {};
        const size_t at = text.find(says) + says.size();
        return "127.0.0.1:" + std::to_string(std::stoi(text.substr(at)));
    }
    // The exit status, once it has ended (-1 when it did not end normally).
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        read_more();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};
} // namespace test_server
