// The room server on UDP under load. The relay: a 16-player room in which every player sends one
// stream message a round and waits until every other player has it, through the room server and,
// in the same run, through a bare ENet relay of the same messages; the ratio of the two rates has
// the goal of at least 0.8. Then the traffic: each game's received bytes per second of play in a
// 16-player room whose players all stream their character.
#include "bench/net_players.h"
#include "platform/core/world.h"
#include "platform/net/enet_echo.h"
#include "platform/net/enet_server.h"
#include "platform/net/message.h"
#include "platform/net/net.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace plat;

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kPlayers = 16;

std::string loopback(int port) {
    return "127.0.0.1:" + std::to_string(port);
}

EnetServerSettings unlimited() {
    EnetServerSettings s;
    s.port = 0;
    s.messages_per_second = INT_MAX;
    s.bytes_per_second = INT_MAX;
    return s;
}

// Sixteen raw games on one server; `serve` lets the server take its turn.
struct Clients {
    std::vector<std::unique_ptr<EnetLink>> links;
    std::vector<std::vector<uint8_t>> message; // what each sends a round
    std::function<void()> serve;
    long received = 0;
    std::vector<std::vector<Message>> got; // each link's, while `keep` is set
    bool keep = false;

    Clients(int port, std::function<void()> serve_fn) : serve(std::move(serve_fn)) {
        for (int i = 0; i < kPlayers; ++i) links.push_back(std::make_unique<EnetLink>(loopback(port)));
        got.resize(kPlayers);
    }
    void pump() {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < links.size(); ++i) {
            links[i]->update();
            while (links[i]->receive(bytes)) {
                ++received;
                if (keep)
                    if (auto m = decode(bytes)) got[i].push_back(std::move(*m));
            }
        }
        serve();
    }
    bool until(const std::function<bool()>& done) {
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (!done() && Clock::now() < end) pump();
        return done();
    }
    // Every game sends its message; the round ends when each has had the fifteen others'.
    long round() {
        const long before = received;
        for (int i = 0; i < kPlayers; ++i) links[i]->send(message[i], false);
        const long want = before + kPlayers * (kPlayers - 1);
        const auto end = Clock::now() + std::chrono::milliseconds(100); // a lost one ends it
        while (received < want && Clock::now() < end) pump();
        return received - before;
    }
};

// A stream message about the size of a player's replicated record.
std::vector<uint8_t> stream_of(int id) {
    return encode(msg::Streams{0, {{id, 1, {std::string(260, 'x')}}}});
}

void BM_RelayRoomOf16AgainstBareEnet(benchmark::State& state) {
    EnetServer server(unlimited());
    EnetEcho echo;
    if (!server.start() || !echo.start()) return state.SkipWithError("no loopback port");
    Clients relay(server.port(), [&] { server.poll(0); });
    Clients bare(echo.port(), [&] { echo.poll(0); });

    // Every game says hello, joins the room and creates its character, whose stream it sends.
    relay.keep = true;
    for (auto& l : relay.links) {
        l->send(encode(msg::Hello{"eu", "1.0"}), true);
        l->send(encode(msg::JoinOrCreate{"bench", {}, {}}), true);
    }
    std::vector<int> actors(kPlayers, 0);
    auto all_joined = [&] {
        for (int i = 0; i < kPlayers; ++i)
            for (const Message& m : relay.got[i])
                if (auto* j = std::get_if<msg::JoinedRoom>(&m)) actors[i] = j->actor;
        return std::count(actors.begin(), actors.end(), 0) == 0;
    };
    if (!relay.until(all_joined)) return state.SkipWithError("no room");
    relay.keep = false;
    for (int i = 0; i < kPlayers; ++i) {
        const int id = actors[i] * kIdsPerActor + 1;
        relay.links[i]->send(encode(msg::Create{0, id, "player", {}, {}}), true);
        relay.message.push_back(stream_of(id));
    }
    const long creations = relay.received + kPlayers * (kPlayers - 1);
    if (!relay.until([&] { return relay.received >= creations; })) return state.SkipWithError("no creations");
    for (int i = 0; i < 100; ++i) relay.pump(); // nothing of the set-up left on its way
    if (!bare.until([&] {
            for (auto& l : bare.links)
                if (!l->connected()) return false;
            return true;
        }))
        return state.SkipWithError("no bare relay");
    bare.message = relay.message;

    double relay_s = 0, bare_s = 0;
    long relay_n = 0, bare_n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        relay_n += relay.round();
        const auto t1 = Clock::now();
        bare_n += bare.round();
        const auto t2 = Clock::now();
        relay_s += std::chrono::duration<double>(t1 - t0).count();
        bare_s += std::chrono::duration<double>(t2 - t1).count();
    }
    const double relay_rate = relay_n / relay_s, bare_rate = bare_n / bare_s;
    state.counters["server_msgs_per_s"] = relay_rate;
    state.counters["bare_msgs_per_s"] = bare_rate;
    state.counters["ratio"] = relay_rate / bare_rate;
    // Both should be 1: a round that lost a message shows here, not as a faster rate.
    const double wanted = static_cast<double>(state.iterations()) * kPlayers * (kPlayers - 1);
    state.counters["server_delivered"] = relay_n / wanted;
    state.counters["bare_delivered"] = bare_n / wanted;
    state.SetLabel("goal: ratio >= 0.8");
}
BENCHMARK(BM_RelayRoomOf16AgainstBareEnet)->Unit(benchmark::kMicrosecond);

// Sixteen games at play in one room of the room server, each streaming its character at the
// service's rate; a frame is 1/60 s of play.
void BM_UdpRoomOf16BytesPerGame(benchmark::State& state) {
    EnetServer server(unlimited());
    if (!server.start()) return state.SkipWithError("no loopback port");
    std::vector<EnetLink*> links;
    auto worlds = bench_players(kPlayers, [&](World& w) {
        w.service<Net>().set_link_factory([&](World& world, const std::string&) -> std::unique_ptr<NetLink> {
            auto link = std::make_unique<EnetLink>(loopback(server.port()), &world.log());
            links.push_back(link.get());
            return link;
        });
    });
    auto frame = [&] {
        server.poll(0);
        for (auto& w : worlds) w->step(1.0f / 60);
    };
    auto until = [&](const std::function<bool(Net&)>& done) {
        const auto end = Clock::now() + std::chrono::seconds(5);
        auto all = [&] {
            for (auto& w : worlds)
                if (!done(w->service<Net>())) return false;
            return true;
        };
        while (!all() && Clock::now() < end) frame();
        return all();
    };
    if (!until([](Net& n) { return n.connected(); })) return state.SkipWithError("not connected");
    for (auto& w : worlds) w->service<Net>().join_or_create("Game 1");
    if (!until([](Net& n) { return n.in_room() && n.players().size() == kPlayers; }))
        return state.SkipWithError("not in the room");
    for (auto& w : worlds) w->service<Net>().instantiate("player", {}, {});
    for (int i = 0; i < 60; ++i) frame();

    std::vector<uint64_t> bytes0, wire0;
    for (EnetLink* l : links) {
        bytes0.push_back(l->bytes_received());
        wire0.push_back(l->wire_bytes_received());
    }
    for (auto _ : state) frame();
    double bytes = 0, wire = 0;
    for (size_t i = 0; i < links.size(); ++i) {
        bytes += static_cast<double>(links[i]->bytes_received() - bytes0[i]);
        wire += static_cast<double>(links[i]->wire_bytes_received() - wire0[i]);
    }
    const double seconds_of_play = static_cast<double>(state.iterations()) / 60;
    state.counters["bytes_per_game_per_s"] = bytes / kPlayers / seconds_of_play;
    state.counters["wire_bytes_per_game_per_s"] = wire / kPlayers / seconds_of_play;
    state.SetLabel("16 games, one frame each, streams at " +
                   std::to_string(static_cast<int>(worlds[0]->service<Net>().stream_rate())) + "/s");
}
BENCHMARK(BM_UdpRoomOf16BytesPerGame)->Unit(benchmark::kMicrosecond);

} // namespace
