// What the shared directory costs. Two room servers in this process share a real redis-server on
// a free loopback port (skipped when it is not installed):
//   - the room list: games in the lobbies of both servers for two seconds, each holding a list of
//     both servers' rooms; how many commands Redis serves a second, in all and per game. A game's
//     list (its refresh every 2 seconds) is read from its server's copy of the directory, so Redis
//     sees a heartbeat per server, never a game: the cost per game falls as games come;
//   - "Create a room" until in it: alone, with the directory (a claim in Redis), and sent on to
//     the emptier server (a second connection and hello).
#include "platform/core/world.h"
#include "platform/net/enet_link.h"
#include "platform/net/enet_server.h"
#include "platform/net/net.h"
#include "tests/support/program.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace plat;

namespace {
using Clock = std::chrono::steady_clock;

// One redis-server for the whole run, stopped at exit.
struct Redis {
    RedisProgram program;
    bool started = program.start();
    [[nodiscard]] bool up() const { return started; }
    [[nodiscard]] std::string address() const { return program.address(); }
    // Commands served so far, from INFO.
    [[nodiscard]] long commands() const {
        const std::string info = program.cli({"INFO", "stats"});
        const std::string key = "total_commands_processed:";
        const size_t at = info.find(key);
        return at == std::string::npos ? 0 : std::atol(info.c_str() + at + key.size());
    }
};

Redis& redis() {
    static Redis r;
    return r;
}

EnetServerSettings settings(bool shared) {
    EnetServerSettings s;
    s.port = 0;
    s.regions = {"eu"};
    if (shared) s.directory.address = redis().address();
    return s;
}

struct Games {
    std::vector<EnetServer*> servers;
    std::vector<std::unique_ptr<World>> worlds;
    World& add(EnetServer& at) {
        worlds.push_back(std::make_unique<World>());
        World& w = *worlds.back();
        w.service<Net>().set_link_factory(enet_links({}, "127.0.0.1:" + std::to_string(at.port())));
        return w;
    }
    void step() {
        for (EnetServer* s : servers) s->poll(0);
        for (auto& w : worlds) w->step(1.0f / 60);
    }
    bool until(const std::function<bool()>& done, int ms = 5000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (Clock::now() > end) return false;
            step();
        }
        return true;
    }
    bool lobby(World& w) {
        Net& n = w.service<Net>();
        n.connect("eu", "1.0");
        if (!until([&] { return n.connected(); })) return false;
        n.join_lobby();
        return until([&] { return n.in_lobby(); });
    }
};

void BM_DirectoryRoomListPerGame(benchmark::State& state) {
    if (!redis().up()) return state.SkipWithError("redis-server is not installed");
    const int per_server = static_cast<int>(state.range(0));
    EnetServer a(settings(true)), b(settings(true));
    a.start();
    b.start();
    Games g;
    g.servers = {&a, &b};
    // A room on each server, then the lobbies.
    for (EnetServer* s : {&a, &b}) {
        World& host = g.add(*s);
        if (!g.lobby(host)) return state.SkipWithError("no lobby");
        host.service<Net>().create_room("Game 1");
        if (!g.until([&] { return host.service<Net>().in_room(); })) return state.SkipWithError("no room");
    }
    std::vector<World*> watchers;
    for (int i = 0; i < per_server; ++i)
        for (EnetServer* s : {&a, &b}) {
            World& w = g.add(*s);
            if (!g.lobby(w)) return state.SkipWithError("no lobby");
            watchers.push_back(&w);
        }
    // Until every game lists both rooms.
    if (!g.until([&] {
            for (World* w : watchers)
                if (w->service<Net>().room_list().size() != 2) return false;
            return true;
        }))
        return state.SkipWithError("the lists never showed both servers' rooms");
    double commands = 0, seconds = 0;
    for (auto _ : state) {
        const long before = redis().commands();
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(2)) {
            g.step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        commands += static_cast<double>(redis().commands() - before - 1); // INFO itself
    }
    const double games = static_cast<double>(watchers.size());
    state.counters["games"] = games;
    state.counters["redis_cmds_per_s"] = commands / seconds;
    state.counters["redis_cmds_per_s_per_server"] = commands / seconds / 2;
    state.counters["redis_cmds_per_s_per_game"] = commands / seconds / games;
    // What the games read: their refresh every 2 seconds, from the server's copy.
    state.counters["list_refreshes_per_s_per_game"] = 0.5;
}
BENCHMARK(BM_DirectoryRoomListPerGame)->Arg(4)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);

// 0 alone, 1 with the directory, 2 with the directory and sent on to the other server.
void BM_CreateRoomUntilInIt(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    if (mode > 0 && !redis().up()) return state.SkipWithError("redis-server is not installed");
    EnetServer a(settings(mode > 0)), b(settings(mode > 0));
    a.start();
    b.start();
    Games g;
    g.servers = {&a, &b};
    // Sent on: A is the fuller one, by games idling in its lobby.
    if (mode == 2) {
        for (int i = 0; i < 4; ++i)
            if (!g.lobby(g.add(a))) return state.SkipWithError("no lobby");
        // Until B has read A's figures.
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < end) g.step();
    }
    int room = 0;
    for (auto _ : state) {
        World& w = g.add(a);
        if (!g.lobby(w)) return state.SkipWithError("no lobby");
        Net& n = w.service<Net>();
        const auto start = Clock::now();
        n.create_room("Game " + std::to_string(++room));
        if (!g.until([&] { return n.in_room(); })) return state.SkipWithError("not in the room");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        n.disconnect();
        g.step();
        g.worlds.pop_back();
    }
    state.counters["moved"] = mode == 2 ? 1 : 0;
}
BENCHMARK(BM_CreateRoomUntilInIt)
    ->ArgName("alone0_directory1_moved2")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
