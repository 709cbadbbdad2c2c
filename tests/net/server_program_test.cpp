// holdout-server as a program: it says where it listens, logs what happens, and stops cleanly on
// SIGINT or SIGTERM, telling every game why.
#include "tests/net/peers.h"

#include "platform/net/enet_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace plat;

// POSIX leaves this declaration to the program; passing it on gives the server the test's
// environment.
extern char** environ;

namespace {
// The program with its output (both streams) read as it comes.
struct Program {
    // In both fields -1 means there is nothing to clean up.
    pid_t pid = -1;
    int out = -1;
    std::string text;

    explicit Program(std::vector<std::string> args) {
        args.insert(args.begin(), HOLDOUT_SERVER);
        // The pointers lead into the strings of `args`, so they are taken after the insert, which
        // may move those strings.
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
        // With the parent's write end closed, read can report the end of the output once the
        // program is gone.
        close(fds[1]);
        out = fds[0];
        // Reading must not block, or until() could not run `tick` while the server is silent.
        fcntl(out, F_SETFL, O_NONBLOCK);
    }
    ~Program() {
        // Ends a server left running when an assertion leaves the test early, and reaps it. The
        // check matters: kill with -1 would signal every process the user may signal.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }
    void read_more() {
        char buf[4096];
        // Stops at the end of the output (0) or when nothing is waiting (-1).
        for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    }
    // Runs `tick` until the output holds `what` (at most five seconds).
    bool until(
        const std::string& what, const std::function<void()>& tick = [] {}) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Searches everything printed since the start, so a text that came before the call counts
        // and `tick` may not run at all.
        for (read_more(); text.find(what) == std::string::npos; read_more()) {
            if (std::chrono::steady_clock::now() > end) return false;
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The exit status, once it has ended (-1 when it did not end normally).
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        // The process is reaped, so the destructor must not signal its number again. What it
        // printed last is still in the pipe for read_more.
        pid = -1;
        read_more();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};
} // namespace

TEST(ServerProgram, ServesUntilASignalThenTellsEveryGameItStops) {
    for (int signal : {SIGINT, SIGTERM}) {
        // Port 0 lets the system pick a free port, which is then read from the output.
        Program server({"--port", "0", "--regions", "eu"});
        ASSERT_TRUE(server.until("serving on 127.0.0.1:")) << server.text;
        // 21 is the length of the text searched for, so `at` is the first digit of the port; stoi
        // stops after the last one.
        const size_t at = server.text.find("serving on 127.0.0.1:") + 21;
        const std::string address = "127.0.0.1:" + std::to_string(std::stoi(server.text.substr(at)));

        World w;
        build_level(w);
        w.service<Net>().set_link_factory(enet_links({}, address));
        Net& n = w.service<Net>();
        n.connect("eu", "1.0");
        // The world's network moves only when it is stepped, so each wait below has to run this.
        auto frame = [&] { w.step(1.0f / 60); };
        ASSERT_TRUE(server.until("connected from 127.0.0.1:", frame)) << server.text;
        // The server may log the connection before the game has heard of it, and joining needs the
        // game's side connected.
        for (int i = 0; i < 5000 && !n.connected(); ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        n.join_or_create("r");
        ASSERT_TRUE(server.until("room eu/1.0/r made by peer 1", frame)) << server.text;

        kill(server.pid, signal);
        // Stepping goes on after the signal so that the server's reason can still arrive.
        for (int i = 0; i < 5000 && n.state() != NetState::disconnected; ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(w.log().contains("closed the connection: the server is stopping")) << signal;
        // 0 means the program handled the signal and exited; death by the signal itself would give
        // -1.
        EXPECT_EQ(server.wait(), 0) << signal;
        EXPECT_NE(server.text.find("server: stopped"), std::string::npos) << server.text;
    }
}

TEST(ServerProgram, RefusesArgumentsItCannotUse) {
    // A value joined with "=", a missing value and, with "lots" added below, one that is not a
    // number. Each ends the program by itself, so wait() needs no signal first.
    for (const char* bad : {"--port=1", "--max-peers", "--messages"}) {
        std::vector<std::string> args{bad};
        if (std::string(bad) == "--messages") args.push_back("lots");
        Program server(args);
        EXPECT_EQ(server.wait(), 2) << bad;
        EXPECT_NE(server.text.find("usage: holdout-server"), std::string::npos) << server.text;
    }
}
