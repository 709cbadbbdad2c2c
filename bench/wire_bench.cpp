// The wire's budget on a phone: a room of real game characters (the game's own replication,
// every player walking and turning) and the host's 20 woken spawn-point zombies, through the room
// server over loopback in real time. Per client: bytes a second down and up, counted on the
// wire with ENet's headers and 28 bytes of IP and UDP a datagram, and datagrams a second down.
#include "bench/net_players.h"
#include "enemies/active_ai_mng.h"
#include "enemies/ai_spawnpoint.h"
#include "flow/p_nets_sync.h"
#include "platform/anim/animator.h"
#include "platform/core/world.h"
#include "platform/data/data.h"
#include "platform/net/enet_server.h"
#include "platform/net/net.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace plat;

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kZombies = 20;
constexpr double kIpUdpHeader = 28;

std::string level() {
    std::string points, names;
    for (int i = 0; i < kZombies; ++i) {
        const std::string n = "P" + std::to_string(i);
        names += (i ? ", " : "") + ("\"points/" + n + "\"");
        points +=
            (i ? ",\n" : "") + std::string(R"({"name": ")") + n + R"(", "position": [)" +
            std::to_string(i % 5 * 4 - 8) + ", 0, " + std::to_string(i / 5 * 4 - 8) +
            R"(], "components": [{"type": "ai_spawnpoint", "fields": {"canmake": true, "chance": 10}}]})";
    }
    return R"({"objects": [
        {"name": "game_manager", "components": [{"type": "NetIdentity", "fields": {"id": 1}},
          {"type": "active_ai_mng", "fields": {"enemy": "ai/Resident", "spawn_points": [)" +
           names + R"(]}}]},
        {"name": "console", "components": [{"type": "g_console", "fields": {"spawn_zombies": true}}]},
        {"name": "points", "children": [)" +
           points + R"(]},
        {"name": "ground", "components": [{"type": "BoxCollider", "fields": {"size": [60, 1, 60], "center": [0, -0.5, 0]}}]}]})";
}

struct Client {
    std::unique_ptr<World> world;
    EnetLink* link = nullptr;
    SceneObject* character = nullptr;
};

void BM_WireOfAFullRoom(benchmark::State& state) {
    const int players = static_cast<int>(state.range(0));
    EnetServerSettings settings;
    settings.port = 0;
    settings.messages_per_second = INT_MAX;
    settings.bytes_per_second = INT_MAX;
    EnetServer server(settings);
    if (!server.start()) return state.SkipWithError("no loopback port");
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    std::vector<Client> clients(static_cast<size_t>(players));
    for (int i = 0; i < players; ++i) {
        Client& c = clients[static_cast<size_t>(i)];
        c.world =
            std::make_unique<World>(WorldOptions{static_cast<uint64_t>(7 + i), "p" + std::to_string(i)});
        World& w = *c.world;
        World::Scope scope(w);
        data::install(w, HOLDOUT_DATA_DIR);
        std::string error;
        if (!data::load_scene_text(w, level(), "scenes/bench.json", HOLDOUT_DATA_DIR, &error))
            return state.SkipWithError(("the bench level did not load: " + error).c_str());
        add_character_template(w);
        w.service<Net>().set_link_factory(
            [&c, address](World& world, const std::string&) -> std::unique_ptr<NetLink> {
                auto link = std::make_unique<EnetLink>(address, &world.log());
                c.link = link.get();
                return link;
            });
        w.service<Net>().connect("eu", "1.0");
    }
    // Real time: ENet and the server's frame run on the clock.
    auto next = Clock::now();
    auto frame = [&] {
        server.poll(0);
        for (Client& c : clients) c.world->step(1.0f / 60);
        server.poll(0);
        next += std::chrono::microseconds(16667);
        if (Clock::now() < next)
            std::this_thread::sleep_until(next);
        else
            next = Clock::now();
    };
    auto until = [&](const std::function<bool(Net&)>& done) {
        const auto end = Clock::now() + std::chrono::seconds(10);
        auto all = [&] {
            for (Client& c : clients)
                if (!done(c.world->service<Net>())) return false;
            return true;
        };
        while (!all() && Clock::now() < end) frame();
        return all();
    };
    if (!until([](Net& n) { return n.connected(); })) return state.SkipWithError("not connected");
    for (Client& c : clients) {
        c.world->service<Net>().join_or_create("Game 1");
        if (!until([&c](Net&) { return c.world->service<Net>().in_room(); }))
            return state.SkipWithError("not in the room");
    }
    for (int i = 0; i < players; ++i) {
        Client& c = clients[static_cast<size_t>(i)];
        World::Scope scope(*c.world);
        c.character = c.world->service<Net>().instantiate("character", Vec3(static_cast<float>(i), 0, 0), {});
        if (!c.character) return state.SkipWithError("no character");
        c.character->tag = "Player";
        c.character->get<p_nets_sync>()->player_name = "Player " + std::to_string(i + 1);
    }
    {
        World::Scope scope(*clients[0].world);
        for (const auto& p : active_ai_mng::ins->spawn_points) p->Activate(0);
    }
    double t = 0;
    auto play = [&](double seconds) {
        for (int f = 0; f < static_cast<int>(seconds * 60); ++f) {
            t += 1.0 / 60;
            for (size_t i = 0; i < clients.size(); ++i) {
                Client& c = clients[i];
                World::Scope scope(*c.world);
                // Each walks its own circle, turning as it goes, and its stick moves.
                const double a = 0.8 * t + static_cast<double>(i);
                c.character->set_position(
                    Vec3(static_cast<float>(6 * std::cos(a)), 0, static_cast<float>(6 * std::sin(a))));
                c.character->set_euler_angles(Vec3(0, static_cast<float>(-a * 57.29578), 0));
                if (Animator* anim = c.character->get<p_nets_sync>()->anim.get()) {
                    anim->set_float("InputVertical", static_cast<float>(0.8 + 0.2 * std::sin(3 * t + i)));
                    anim->set_float("InputHorizontal", static_cast<float>(0.3 * std::cos(2 * t + i)));
                }
            }
            frame();
        }
    };
    play(3); // the zombies wake and the snapshots start
    struct Count {
        uint64_t down, up, datagrams;
    };
    auto count = [&] {
        std::vector<Count> v;
        for (const Client& c : clients)
            v.push_back(
                {c.link->wire_bytes_received() +
                     static_cast<uint64_t>(kIpUdpHeader) * c.link->datagrams_received(),
                 c.link->wire_bytes_sent() + static_cast<uint64_t>(kIpUdpHeader) * c.link->datagrams_sent(),
                 c.link->datagrams_received()});
        return v;
    };
    size_t awake = 0;
    double seconds = 0;
    std::vector<Count> before, after;
    for (auto _ : state) {
        before = count();
        const auto t0 = Clock::now();
        play(4);
        seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        after = count();
    }
    {
        World::Scope scope(*clients[0].world);
        awake = active_ai_mng::ins->all.size();
    }
    double down = 0, up = 0, datagrams = 0;
    for (size_t i = 0; i < clients.size(); ++i) {
        down += static_cast<double>(after[i].down - before[i].down);
        up += static_cast<double>(after[i].up - before[i].up);
        datagrams += static_cast<double>(after[i].datagrams - before[i].datagrams);
    }
    const double per = static_cast<double>(players) * seconds;
    state.counters["KB_per_s_down"] = down / per / 1000;
    state.counters["KB_per_s_up"] = up / per / 1000;
    state.counters["datagrams_per_s"] = datagrams / per;
    state.counters["zombies"] = static_cast<double>(awake);
    std::printf("wire: %d players, %zu zombies: %.1f KB/s down, %.1f KB/s up, %.0f datagrams/s per client\n",
                players, awake, down / per / 1000, up / per / 1000, datagrams / per);
}
BENCHMARK(BM_WireOfAFullRoom)->Arg(16)->Arg(8)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
