// Several room servers behind one lobby: a real redis-server on a free loopback port and two
// holdout-server programs sharing it, with games in this process connecting to one or the other.
// The room server's own side of it (where a join goes, what a claim's answer does) is tested
// first with a directory of the test's making.
#include "platform/net/directory.h"
#include "platform/net/enet_link.h"
#include "tests/net/peers.h"
#include "tests/net/udp_peers.h"
#include "tests/support/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <set>
#include <thread>
#include <unistd.h>

using namespace plat;

namespace {

// ---------------------------------------------------------------------------------------------
// The room server with a directory of the test's making

struct FakePlaces : RoomPlaces {
    std::vector<std::pair<uint64_t, RoomInfo>> elsewhere;
    std::map<std::string, std::string> holders; // room -> address
    std::string emptiest;                       // "" for this server
    std::vector<std::pair<uint64_t, std::string>> claims;
    std::vector<std::string> releases;

    void rooms_elsewhere(const std::string&, std::vector<std::pair<uint64_t, RoomInfo>>& out) override {
        out.insert(out.end(), elsewhere.begin(), elsewhere.end());
    }
    std::string holder(const std::string&, const std::string& name) override {
        auto it = holders.find(name);
        return it == holders.end() ? "" : it->second;
    }
    std::string place_new(const std::string&) override { return emptiest; }
    void claim(uint64_t ticket, const std::string&, const std::string& name, bool renumber) override {
        claims.emplace_back(ticket, name + (renumber ? " (renumber)" : ""));
    }
    void released(const std::string&, const std::string& name) override { releases.push_back(name); }
};

struct Served {
    std::map<RoomServer::PeerId, std::vector<Message>> got;
    std::vector<RoomServer::PeerId> redirected;
    RoomServer server{[this](RoomServer::PeerId p, std::span<const uint8_t> b, bool) { take(p, b); }};
    void take(RoomServer::PeerId p, std::span<const uint8_t> b) {
        std::vector<std::span<const uint8_t>> parts;
        if (!unbatch(b, parts)) return;
        for (auto part : parts)
            if (auto m = decode(part)) got[p].push_back(std::move(*m));
    }
    FakePlaces places;
    Served() {
        server.set_places(&places);
        server.on_redirect([this](RoomServer::PeerId p) { redirected.push_back(p); });
    }
    void say(RoomServer::PeerId p, const Message& m) { server.received(p, encode(m)); }
    void hello(RoomServer::PeerId p) {
        server.connected(p);
        say(p, msg::Hello{"eu", "1.0"});
    }
    // What the server has sent the peer, batched messages taken apart.
    template <class T> const T* last(RoomServer::PeerId p) {
        server.flush();
        auto it = got.find(p);
        if (it == got.end()) return nullptr;
        for (auto m = it->second.rbegin(); m != it->second.rend(); ++m)
            if (const T* t = std::get_if<T>(&*m)) return t;
        return nullptr;
    }
    RoomPlaces::Claim ours(const std::string& name, uint64_t order) {
        RoomPlaces::Claim c;
        c.ours = true;
        c.name = name;
        c.order = order;
        c.partition = "eu/1.0";
        return c;
    }
};

TEST(RoomPlaces, AJoinGoesToTheHolderANewRoomToTheEmptiestServer) {
    Served s;
    s.places.holders["Game 1"] = "10.0.0.2:40440";
    s.places.emptiest = "10.0.0.3:40440";
    s.hello(1);
    // Held elsewhere: sent there, and let go.
    s.say(1, msg::JoinOrCreate{"Game 1", {}, {}});
    ASSERT_NE(s.last<msg::Redirect>(1), nullptr);
    EXPECT_EQ(s.last<msg::Redirect>(1)->address, "10.0.0.2:40440");
    EXPECT_EQ(s.redirected, std::vector<RoomServer::PeerId>{1});
    // A new room wanted: to the emptiest server, even under a name held elsewhere.
    s.hello(2);
    s.say(2, msg::CreateRoom{"Game 1", {}, {}, true, false});
    ASSERT_NE(s.last<msg::Redirect>(2), nullptr);
    EXPECT_EQ(s.last<msg::Redirect>(2)->address, "10.0.0.3:40440");
    // Sent here by another server: made here, after a claim, never sent on again.
    s.hello(3);
    s.say(3, msg::CreateRoom{"Game 1", {}, {}, true, true});
    EXPECT_EQ(s.last<msg::Redirect>(3), nullptr);
    ASSERT_EQ(s.places.claims.size(), 1u);
    EXPECT_EQ(s.places.claims[0].second, "Game 1 (renumber)");
    EXPECT_EQ(s.server.room_count(), 0u); // not before the claim is answered
    s.server.claimed(s.places.claims[0].first, s.ours("Game 2", 7));
    ASSERT_NE(s.last<msg::JoinedRoom>(3), nullptr);
    EXPECT_EQ(s.last<msg::JoinedRoom>(3)->room, "Game 2");
    ASSERT_EQ(s.server.held().size(), 1u);
    EXPECT_EQ(s.server.held()[0].order, 7u);
}

TEST(RoomPlaces, AClaimAnsweredDecidesWhereThePeerGoes) {
    struct Case {
        const char* what;
        bool ours, unreachable;
        std::string holder;
        bool joined, redirected;
    };
    const Case cases[] = {
        {"claimed", true, false, "", true, false},
        {"held by another server", false, false, "10.0.0.2:1", false, true},
        {"the directory is away: made here alone", false, true, "", true, false},
        {"taken, holder unknown", false, false, "", false, false},
    };
    for (const Case& c : cases) {
        Served s;
        s.hello(1);
        s.say(1, msg::JoinOrCreate{"r", {}, {}});
        ASSERT_EQ(s.places.claims.size(), 1u) << c.what;
        RoomPlaces::Claim answer;
        answer.ours = c.ours;
        answer.unreachable = c.unreachable;
        answer.holder = c.holder;
        answer.name = "r";
        answer.order = c.ours ? 3 : 0;
        answer.partition = "eu/1.0";
        s.server.claimed(s.places.claims[0].first, answer);
        EXPECT_EQ(s.last<msg::JoinedRoom>(1) != nullptr, c.joined) << c.what;
        EXPECT_EQ(s.last<msg::Redirect>(1) != nullptr, c.redirected) << c.what;
        EXPECT_EQ(s.last<msg::JoinFailed>(1) != nullptr, !c.joined && !c.redirected) << c.what;
        // An answer that comes again, or late, does nothing.
        s.server.claimed(s.places.claims[0].first, answer);
        EXPECT_EQ(s.server.room_count(), c.joined ? 1u : 0u) << c.what;
    }
}

TEST(RoomPlaces, APeerGoneBeforeItsClaimReleasesTheNameAndAClosedRoomToo) {
    Served s;
    s.hello(1);
    s.say(1, msg::CreateRoom{"Game 1", {}, {}, true, false});
    s.server.disconnected(1);
    s.server.claimed(s.places.claims.at(0).first, s.ours("Game 1", 1));
    EXPECT_EQ(s.places.releases, std::vector<std::string>{"Game 1"});
    EXPECT_EQ(s.server.room_count(), 0u);

    s.hello(2);
    s.say(2, msg::CreateRoom{"Game 1", {}, {}, true, false});
    s.server.claimed(s.places.claims.at(1).first, s.ours("Game 1", 2));
    ASSERT_EQ(s.server.room_count(), 1u);
    // A second join while claiming is refused, not claimed twice.
    s.hello(3);
    s.say(3, msg::JoinOrCreate{"x", {}, {}});
    s.say(3, msg::JoinOrCreate{"y", {}, {}});
    EXPECT_EQ(s.places.claims.size(), 3u);
    ASSERT_NE(s.last<msg::JoinFailed>(3), nullptr);
    s.say(2, msg::LeaveRoom{});
    EXPECT_EQ(s.places.releases, (std::vector<std::string>{"Game 1", "Game 1"}));
}

TEST(RoomPlaces, TheLobbyListsEveryServersRoomsInTheSharedOrder) {
    Served s;
    s.places.elsewhere = {{2, {"Game 2", 3, 0, true}}, {5, {"Game 1", 9, 0, true}}};
    s.hello(1);
    s.say(1, msg::CreateRoom{"Game 1", {}, {}, false, false});
    s.server.claimed(s.places.claims.at(0).first, s.ours("Game 1", 1));
    s.hello(2);
    s.say(2, msg::JoinLobby{});
    const auto* lobby = s.last<msg::LobbyJoined>(2);
    ASSERT_NE(lobby, nullptr);
    // This server's "Game 1" over another's of the same name; in the order the names were claimed.
    EXPECT_EQ(lobby->rooms, (std::vector<RoomInfo>{{"Game 1", 1, 0, true}, {"Game 2", 3, 0, true}}));
}

TEST(RoomPlaces, ANewRoomsNameIsCountedOnWhileTaken) {
    const std::pair<std::string, std::string> cases[] = {
        {"Game 1", "Game 2"},
        {"Game 9", "Game 10"},
        {"r", "r 2"},
        {"", " 2"},
        {"Game 0099", "Game 100"},
        {"x123456789", "x123456790"},
        {"x1234567890", "x1234567890 2"}, // past nine digits: a new number
    };
    for (const auto& [name, next] : cases) EXPECT_EQ(next_room_name(name), next) << name;

    // Alone, a name taken here is counted on too; a join of a taken name joins it.
    RoomServer alone([](RoomServer::PeerId, std::span<const uint8_t>, bool) {});
    for (RoomServer::PeerId p : {1u, 2u, 3u}) {
        alone.connected(p);
        alone.received(p, encode(msg::Hello{"eu", "1.0"}));
    }
    alone.received(1, encode(msg::CreateRoom{"Game 1", {}, {}, true, false}));
    alone.received(2, encode(msg::CreateRoom{"Game 1", {}, {}, true, false}));
    alone.received(3, encode(msg::JoinOrCreate{"Game 2", {}, {}}));
    const auto held = alone.held();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].info.name, "Game 1");
    EXPECT_EQ(held[1].info.name, "Game 2");
    EXPECT_EQ(held[1].info.players, 2);
}

TEST(RoomPlaces, RecordsFromTheDirectoryAreChecked) {
    auto good = [] {
        DirectoryServer s;
        s.address = "127.0.0.1:40440";
        s.version = "1.0";
        s.regions = {"eu"};
        s.players = 3;
        s.rooms = {{"eu/1.0", "Game 1", 3, 0, true, true, 1}};
        return s;
    };
    EXPECT_EQ(check_server(good()), "");
    const std::vector<std::pair<const char*, std::function<void(DirectoryServer&)>>> bad = {
        {"no port", [](DirectoryServer& s) { s.address = "127.0.0.1"; }},
        {"port out of range", [](DirectoryServer& s) { s.address = "h:70000"; }},
        {"control bytes", [](DirectoryServer& s) { s.address = "h\n:1"; }},
        {"negative players", [](DirectoryServer& s) { s.players = -1; }},
        {"room without a name", [](DirectoryServer& s) { s.rooms[0].name = ""; }},
        {"room name too long", [](DirectoryServer& s) { s.rooms[0].name.assign(300, 'x'); }},
        {"room without an order", [](DirectoryServer& s) { s.rooms[0].order = 0; }},
        {"room players out of range", [](DirectoryServer& s) { s.rooms[0].players = 2000000; }},
        {"too many regions", [](DirectoryServer& s) { s.regions.assign(65, "eu"); }},
    };
    for (const auto& [what, spoil] : bad) {
        DirectoryServer s = good();
        spoil(s);
        EXPECT_NE(check_server(s), "") << what;
    }
    DirectoryServer s = good();
    EXPECT_TRUE(s.serves("eu/1.0"));
    EXPECT_FALSE(s.serves("us/1.0"));
    EXPECT_FALSE(s.serves("eu/2.0"));
    s.regions.clear();
    EXPECT_TRUE(s.serves("us/1.0"));
}

// ---------------------------------------------------------------------------------------------
// A client sent on: two in-process servers, the first sending every join to the second

TEST(Redirect, AGameMovesToTheServerOfItsRoomAndSeesOneJoin) {
    UdpPeers there;
    UdpPeers here;
    FakePlaces places;
    places.holders["r"] = there.address();
    here.server.rooms().set_places(&places);

    World& host = there.add("host");
    there.join(host, "r");
    World& mover = here.add("mover");
    auto until = [&](const std::function<bool()>& done) {
        return there.until([&] {
            here.step();
            return done();
        });
    };
    Net& n = mover.service<Net>();
    n.connect("eu", "1.0");
    ASSERT_TRUE(until([&] { return n.connected(); }));
    n.join_lobby();
    ASSERT_TRUE(until([&] { return n.in_lobby(); }));
    n.join_or_create("r");
    ASSERT_TRUE(until([&] { return n.in_room(); }));
    EXPECT_EQ(n.players(), (std::vector<int>{1, 2}));
    // The game heard of a room joined, not of a server left.
    EXPECT_EQ(Peers::probe(mover).seen, (std::vector<std::string>{"master", "lobby", "joined"}));
    EXPECT_TRUE(mover.log().contains("room r is on the server at " + there.address()));
    Peers::manager(mover).rpc("note", RpcTarget::all, {std::string("hi")});
    ASSERT_TRUE(until([&] { return !Peers::probe(host).only("note:hi@2").empty(); }));
    // The first server let the game go.
    ASSERT_TRUE(until([&] { return here.server.peer_count() == 0; }));
    here.server.rooms().set_places(nullptr);
}

TEST(Redirect, ServersThatKeepSendingAGameOnAreGivenUpOn) {
    // Each believes the other holds the room.
    UdpPeers one;
    UdpPeers two;
    FakePlaces to_two, to_one;
    to_two.holders["r"] = two.address();
    to_one.holders["r"] = one.address();
    one.server.rooms().set_places(&to_two);
    two.server.rooms().set_places(&to_one);
    World& w = one.add("w");
    Net& n = w.service<Net>();
    n.connect("eu", "1.0");
    auto until = [&](const std::function<bool()>& done) {
        return one.until([&] {
            two.step();
            return done();
        });
    };
    ASSERT_TRUE(until([&] { return n.connected(); }));
    n.join_or_create("r");
    ASSERT_TRUE(until([&] { return n.state() == NetState::disconnected; }));
    EXPECT_EQ(w.log().count("moving there"), 3);
    EXPECT_TRUE(w.log().contains("once too often: not joined"));
    one.server.rooms().set_places(nullptr);
    two.server.rooms().set_places(nullptr);
}

TEST(Redirect, AnAddressThatCannotBeUsedEndsTheJoinCleanly) {
    for (const std::string& bad :
         {std::string("nowhere"), std::string(300, 'x') + ":1", std::string("a b:1")}) {
        UdpPeers here;
        FakePlaces places;
        places.holders["r"] = bad;
        here.server.rooms().set_places(&places);
        World& w = here.add("w");
        Net& n = w.service<Net>();
        n.connect("eu", "1.0");
        ASSERT_TRUE(here.until([&] { return n.connected(); }));
        n.join_or_create("r");
        ASSERT_TRUE(here.until([&] { return n.state() == NetState::disconnected; })) << bad;
        EXPECT_TRUE(w.log().contains("not joined")) << bad;
        EXPECT_EQ(Peers::probe(w).seen.back(), "lost") << bad;
        here.server.rooms().set_places(nullptr);
    }
}

// ---------------------------------------------------------------------------------------------
// Real servers and a real Redis

constexpr int kTtlMs = 1000;

struct Cluster {
    RedisProgram redis;
    struct Server {
        std::unique_ptr<Program> program;
        std::string address;
    };
    std::deque<Server> servers; // handed out by reference
    std::vector<std::unique_ptr<World>> games;

    // A server sharing the directory at `directory` (Redis's by default).
    Server& server(std::string directory = "") {
        if (directory.empty()) directory = redis.address();
        auto p = std::make_unique<Program>(std::vector<std::string>{
            HOLDOUT_SERVER, "--port", "0", "--regions", "eu", "--directory", directory, "--directory-ttl-ms",
            std::to_string(kTtlMs), "--timeout-ms", "2000"});
        Server s;
        const std::string mark = "serving on 127.0.0.1:";
        if (p->until(mark)) {
            const size_t at = p->text.find(mark) + mark.size();
            s.address = "127.0.0.1:" + std::to_string(std::stoi(p->text.substr(at)));
        }
        s.program = std::move(p);
        servers.push_back(std::move(s));
        return servers.back();
    }
    World& game(const std::string& name, const Server& at) {
        WorldOptions o;
        o.name = name;
        games.push_back(std::make_unique<World>(o));
        World& w = *games.back();
        build_level(w);
        w.service<Net>().set_link_factory(enet_links({}, at.address));
        return w;
    }
    void step() {
        for (auto& g : games) g->step(1.0f / 60);
        for (auto& s : servers)
            if (s.program) s.program->read_more();
    }
    bool until(const std::function<bool()>& done, int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static std::string log(World& w) {
        std::string out;
        for (const auto& l : w.log().lines()) out += l + "\n";
        return out;
    }
    // Connected and in the lobby.
    bool lobby(World& w) {
        Net& n = w.service<Net>();
        n.connect("eu", "1.0");
        if (!until([&] { return n.connected(); })) return false;
        n.join_lobby();
        return until([&] { return n.in_lobby(); });
    }
    bool lists(World& w, const std::string& room) {
        const auto& l = w.service<Net>().room_list();
        return std::any_of(l.begin(), l.end(), [&](const RoomInfo& r) { return r.name == room; });
    }
};

// A cluster `c` with its Redis running; the test is skipped where Redis is not installed.
#define CLUSTER_WITH_REDIS(c)                                                                                \
    Cluster c;                                                                                               \
    if (!(c).redis.installed())                                                                              \
        GTEST_SKIP() << "redis-server is not installed (scripts/install-deps installs it)";                  \
    ASSERT_TRUE((c).redis.start()) << (c).redis.program->text

bool plays_with(Cluster& c, World& from, World& to, const std::string& text) {
    Peers::manager(from).rpc("note", RpcTarget::all, {text});
    const std::string seen = "note:" + text + "@" + std::to_string(from.service<Net>().actor());
    return c.until([&] { return !Peers::probe(to).only(seen).empty(); });
}

TEST(Directory, AGameOnOneServerJoinsARoomOfTheOtherAndTheNextRoomGoesToTheEmptier) {
    CLUSTER_WITH_REDIS(c);
    auto& a = c.server();
    auto& b = c.server();
    ASSERT_FALSE(a.address.empty() || b.address.empty());

    World& maker = c.game("maker", b);
    ASSERT_TRUE(c.lobby(maker));
    maker.service<Net>().create_room("Game 1");
    ASSERT_TRUE(c.until([&] { return maker.service<Net>().in_room(); })) << b.program->text << c.log(maker);
    EXPECT_TRUE(b.program->until("room eu/1.0/Game 1 made")) << b.program->text;

    World& joiner = c.game("joiner", a);
    ASSERT_TRUE(c.lobby(joiner)) << a.program->text << c.log(joiner);
    ASSERT_TRUE(c.until([&] { return c.lists(joiner, "Game 1"); })) << "the room of B is not in A's lobby";
    joiner.service<Net>().join_or_create("Game 1");
    ASSERT_TRUE(c.until([&] { return joiner.service<Net>().in_room(); })) << a.program->text;
    EXPECT_EQ(joiner.service<Net>().players(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(plays_with(c, joiner, maker, "from A"));
    EXPECT_TRUE(plays_with(c, maker, joiner, "from B"));

    // A is empty now, B holds both games: a room asked of B is made on A.
    ASSERT_TRUE(c.until([&] {
        return c.redis.cli({"GET", "holdout:server:" + a.address}).find("\"players\":0") != std::string::npos;
    }));
    World& third = c.game("third", b);
    ASSERT_TRUE(c.lobby(third));
    ASSERT_TRUE(c.until([&] { return c.lists(third, "Game 1"); }));
    third.service<Net>().create_room("Game 2");
    ASSERT_TRUE(c.until([&] { return third.service<Net>().in_room(); }));
    EXPECT_EQ(third.service<Net>().room_name(), "Game 2");
    EXPECT_TRUE(a.program->until("room eu/1.0/Game 2 made")) << a.program->text;
    EXPECT_NE(b.program->text.find("sent to the server at " + a.address), std::string::npos);
}

TEST(Directory, GamesCreatingAtOnceGetNamesOfTheirOwn) {
    CLUSTER_WITH_REDIS(c);
    auto& a = c.server();
    auto& b = c.server();
    std::vector<World*> makers = {&c.game("a1", a), &c.game("a2", a), &c.game("b1", b)};
    for (World* w : makers) ASSERT_TRUE(c.lobby(*w));
    for (World* w : makers) w->service<Net>().create_room("Game 1");
    ASSERT_TRUE(c.until([&] {
        return std::all_of(makers.begin(), makers.end(),
                           [](World* w) { return w->service<Net>().in_room(); });
    }));
    std::set<std::string> names;
    for (World* w : makers) {
        names.insert(w->service<Net>().room_name());
        EXPECT_EQ(w->service<Net>().players().size(), 1u) << w->name();
    }
    EXPECT_EQ(names, (std::set<std::string>{"Game 1", "Game 2", "Game 3"}));
    // Each name is the directory's, held by the server of its room.
    for (const std::string& name : names)
        EXPECT_NE(c.redis.cli({"GET", room_key("eu/1.0", name)}).find("127.0.0.1:"), std::string::npos)
            << name;
}

TEST(Directory, AKilledServerLeavesTheListWhileTheOthersRoomsGoOn) {
    CLUSTER_WITH_REDIS(c);
    auto& a = c.server();
    auto& b = c.server();
    World& on_b = c.game("on_b", b);
    ASSERT_TRUE(c.lobby(on_b));
    on_b.service<Net>().create_room("Game 1");
    ASSERT_TRUE(c.until([&] { return on_b.service<Net>().in_room(); }));
    World& host = c.game("host", a);
    ASSERT_TRUE(c.lobby(host));
    host.service<Net>().create_room("Game 2");
    ASSERT_TRUE(c.until([&] { return host.service<Net>().in_room(); }));
    ASSERT_TRUE(a.program->until("room eu/1.0/Game 2 made")) << a.program->text;
    World& watcher = c.game("watcher", a);
    ASSERT_TRUE(c.lobby(watcher));
    ASSERT_TRUE(c.until([&] { return c.lists(watcher, "Game 1") && c.lists(watcher, "Game 2"); }));

    b.program->kill_now();
    const auto killed = std::chrono::steady_clock::now();
    // Within the time to live; the bound here only keeps a broken run from hanging.
    ASSERT_TRUE(c.until([&] { return !c.lists(watcher, "Game 1"); }, 10 * kTtlMs));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
    std::printf("a killed server left the list after %lld ms (time to live %d ms)\n",
                static_cast<long long>(ms.count()), kTtlMs);
    EXPECT_TRUE(c.lists(watcher, "Game 2"));
    watcher.service<Net>().join_or_create("Game 2");
    ASSERT_TRUE(c.until([&] { return watcher.service<Net>().in_room(); }));
    EXPECT_TRUE(plays_with(c, watcher, host, "still here"));
}

TEST(Directory, WithoutRedisAServerServesItsOwnRooms) {
    CLUSTER_WITH_REDIS(c);
    auto& a = c.server();
    World& host = c.game("host", a);
    ASSERT_TRUE(c.lobby(host));
    host.service<Net>().create_room("Game 1");
    ASSERT_TRUE(c.until([&] { return host.service<Net>().in_room(); }));

    c.redis.program->kill_now();
    ASSERT_TRUE(a.program->until("lost Redis", [&] { c.step(); })) << a.program->text;
    World& guest = c.game("guest", a);
    ASSERT_TRUE(c.lobby(guest));
    ASSERT_TRUE(c.until([&] { return c.lists(guest, "Game 1"); }));
    guest.service<Net>().join_or_create("Game 1");
    ASSERT_TRUE(c.until([&] { return guest.service<Net>().in_room(); }));
    EXPECT_TRUE(plays_with(c, guest, host, "alone"));

    // Nothing there from the start: a line, and the server serves alone.
    auto& lone = c.server("127.0.0.1:" + std::to_string(free_tcp_port()));
    EXPECT_TRUE(lone.program->until("cannot reach Redis")) << lone.program->text;
    World& solo = c.game("solo", lone);
    ASSERT_TRUE(c.lobby(solo));
    solo.service<Net>().create_room("Game 1");
    ASSERT_TRUE(c.until([&] { return solo.service<Net>().in_room(); }));
    EXPECT_TRUE(lone.program->until("room eu/1.0/Game 1 made")) << lone.program->text;
}

TEST(Directory, AnotherServersBadEntryIsLeftOutAndAGoodOneListed) {
    CLUSTER_WITH_REDIS(c);
    auto& a = c.server();
    World& w = c.game("w", a);
    ASSERT_TRUE(c.lobby(w));
    // What a broken or hostile program might write, beside one record that reads well.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"bad:1", "not json"},
        {"liar:1", R"({"address":"other:1","version":"1.0","regions":["eu"],"players":0,"rooms":[]})"},
        {"big:1", R"({"address":"big:1","version":"1.0","regions":["eu"],"players":-5,"rooms":[]})"},
        {"10.9.9.9:4", R"({"address":"10.9.9.9:4","version":"1.0","regions":["eu"],"players":99,)"
                       R"("rooms":[{"partition":"eu/1.0","name":"Far away","players":2,"max_players":0,)"
                       R"("open":true,"visible":true,"order":1}]})"},
    };
    for (const auto& [id, record] : entries) {
        c.redis.cli({"SET", "holdout:server:" + id, record, "PX", "60000"});
        c.redis.cli({"SADD", "holdout:servers", id});
    }
    ASSERT_TRUE(c.until([&] { return c.lists(w, "Far away"); }));
    for (const char* id : {"bad:1", "liar:1", "big:1"})
        EXPECT_TRUE(a.program->until(std::string("the entry of server ") + id + " is bad"))
            << a.program->text;
    EXPECT_EQ(w.service<Net>().room_list().size(), 1u);
}

} // namespace
