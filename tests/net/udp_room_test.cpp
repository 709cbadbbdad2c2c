// The network service over real UDP: a room server on a loopback port and worlds that meet
// through it, as games on several machines would.
#include "tests/net/udp_peers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace plat;
using Strings = std::vector<std::string>;

namespace {
// The worlds are made but not connected, so each test decides who joins first. That order matters:
// the first into a room is actor 1 and its host.
struct OverUdp : ::testing::Test {
    UdpPeers p;
    World& a = p.add("a");
    World& b = p.add("b");
    Net& na = Peers::net(a);
    Net& nb = Peers::net(b);
};
} // namespace

// One long session in which each part builds on the one before: b makes the room and is actor 1, a
// follows as actor 2 and c as actor 3. The numbers expected further down all come from that order.
TEST_F(OverUdp, TwoPlayersAndALateJoinerCallStreamCreateAndPassTheHostOn) {
    // The lobby lists the room once it is made.
    na.connect("eu", "1.0");
    ASSERT_TRUE(p.until([&] { return na.connected(); }));
    na.join_lobby();
    ASSERT_TRUE(p.until([&] { return na.in_lobby(); }));
    EXPECT_TRUE(na.room_list().empty());
    p.join(b, "Game 1", {}, {{"s", "0"}});
    ASSERT_TRUE(p.until([&] { return na.room_list().size() == 1; }));
    EXPECT_EQ(na.room_list()[0], (RoomInfo{"Game 1", 1, 0, true}));

    // Join-or-create joins it, with the room's first properties; the first in is the host.
    p.join(a, "Game 1", {}, {{"s", "9"}});
    // a offered "9" and still sees "0", because b made the room and its properties stand.
    EXPECT_EQ(na.room_props(), (RoomProps{{"s", "0"}}));
    EXPECT_EQ(na.players(), (std::vector<int>{1, 2}));
    EXPECT_EQ(na.actor(), 2);
    EXPECT_TRUE(nb.is_host());
    EXPECT_GT(na.rtt_ms(), 0);

    // Calls carry the sender the room saw.
    Peers::manager(a).rpc("note", RpcTarget::others, {std::string("hi")});
    Peers::manager(a).rpc("hit", RpcTarget::host, {12.0f, 7});
    // The hit was sent after the note, so once it is here the note must be too, and both can be
    // checked without a second wait.
    ASSERT_TRUE(p.until([&] { return !Peers::probe(b).only("hit").empty(); }));
    EXPECT_EQ(Peers::probe(b).only("note"), (Strings{"note:hi@2"}));
    EXPECT_EQ(Peers::probe(b).only("hit"), (Strings{"hit:12,7@2"}));

    // A late joiner gets the buffered call and the creation, and then the object's stream.
    Peers::manager(b).rpc("note", RpcTarget::others, {std::string("kept")}, true);
    SceneObject* hero = nb.instantiate("hero", {1, 2, 3}, {});
    ASSERT_NE(hero, nullptr);
    // Copied now, because the hero is destroyed before the last look-ups by id.
    const int id = hero->get<NetIdentity>()->id;
    World& c = p.add("c");
    Net& nc = Peers::net(c);
    p.join(c, "Game 1");
    // No wait is needed: join() steps a few more frames once c is in the room, and the kept call
    // and the creation have arrived by then.
    EXPECT_EQ(Peers::probe(c).only("note"), (Strings{"note:kept@1"}));
    ASSERT_NE(nc.find(id), nullptr);
    EXPECT_EQ(nc.find(id)->object().position(), (Vec3{1, 2, 3}));
    EXPECT_EQ(nc.find(id)->owner(), 1);
    auto& counter = *nc.find(id)->object().get<net_counter>();
    // Two values are needed to see that the stream moves forward. The sender beside the first one
    // must be 1, the actor of b, who owns the hero.
    ASSERT_TRUE(p.until([&] { return counter.got.size() >= 2; }));
    EXPECT_LT(counter.got[0], counter.got[1]);
    EXPECT_EQ(counter.from[0], 1);

    // A destruction reaches everyone.
    nb.destroy(hero);
    ASSERT_TRUE(p.until([&] { return !na.find(id) && !nc.find(id); }));

    // The host leaves: the lowest actor left takes over.
    nb.disconnect();
    ASSERT_TRUE(p.until([&] { return na.is_host() && nc.host_actor() == 2; }));
    for (World* w : {&a, &c}) {
        EXPECT_EQ(Peers::probe(*w).only("player-"), (Strings{"player-1"})) << w->name();
        EXPECT_EQ(Peers::probe(*w).only("host"), (Strings{"host:2"})) << w->name();
    }
    // The log numbers peers by connection and not by actor: b connected second, so it is peer 2
    // here although it was actor 1 in the room.
    EXPECT_TRUE(p.server.log().contains("peer 2: left"));
    EXPECT_TRUE(p.server.log().contains("room eu/1.0/Game 1 passed its host to actor 2"));
}

TEST_F(OverUdp, AGameKilledWithoutAGoodbyeIsSeenLeavingAndTheHostPassesOn) {
    p.join(a);
    p.join(b);
    SceneObject* hero = na.instantiate("hero", {}, {});
    ASSERT_NE(hero, nullptr);
    const int id = hero->get<NetIdentity>()->id;
    ASSERT_TRUE(p.until([&] { return nb.find(id) != nullptr; }));

    // From here a sends no farewell, so the server can only notice the silence. quick() sets that
    // time-out to two seconds, and the wait below allows ten.
    p.link_of(a)->vanish();
    ASSERT_TRUE(p.until([&] { return nb.is_host(); }, 10000));
    EXPECT_EQ(Peers::probe(b).only("player-"), (Strings{"player-1"}));
    EXPECT_EQ(Peers::probe(b).only("host"), (Strings{"host:2"}));
    // The hero belonged to a and goes away with it.
    EXPECT_EQ(nb.find(id), nullptr);
    EXPECT_TRUE(p.server.log().contains("peer 1: stopped answering"));
    EXPECT_EQ(p.server.peer_count(), 1u);
}

// The world was in a room, so it must hear first that it left and then that the connection was
// lost. until() goes on polling the stopped server while it waits.
TEST_F(OverUdp, TheServerStoppingIsALostConnectionWithItsReason) {
    p.join(a);
    p.server.stop();
    ASSERT_TRUE(p.until([&] { return na.state() == NetState::disconnected; }));
    EXPECT_EQ(Peers::probe(a).only("l"), (Strings{"left", "lost"}));
    EXPECT_TRUE(a.log().contains("closed the connection: the server is stopping"));
}

TEST(Udp, AServerTakesNoMoreGamesThanItsLimitAndSaysSo) {
    EnetServerSettings s = UdpPeers::quick();
    s.max_peers = 1;
    UdpPeers p(s);
    World& a = p.add("a");
    World& b = p.add("b");
    p.join(a);
    // Connects by hand, because join() would report a failure when b is turned away.
    Peers::net(b).connect("eu", "1.0");
    ASSERT_TRUE(p.until([&] { return Peers::net(b).state() == NetState::disconnected; }));
    EXPECT_TRUE(b.log().contains("closed the connection: the server is full"));
    EXPECT_TRUE(Peers::net(a).in_room());
}

// There is no UdpPeers here, since no server must answer; the loop below steps the world by
// itself. The link gives up after 300 ms, while 5000 rounds with a pause of at least a millisecond
// leave it five seconds. The world was never in a room, so it hears "lost" without a "left" before
// it.
TEST(Udp, AServerThatDoesNotAnswerIsALostConnection) {
    World w;
    build_level(w);
    // A port nobody listens on: a server started and stopped again.
    EnetServerSettings s = UdpPeers::quick();
    EnetServer gone(s);
    ASSERT_TRUE(gone.start());
    // The port is read while the server still holds it, as the system chose it at the start.
    const std::string address = "127.0.0.1:" + std::to_string(gone.port());
    gone.stop();
    w.service<Net>().set_link_factory([&](World& world, const std::string&) -> std::unique_ptr<NetLink> {
        return std::make_unique<EnetLink>(address, &world.log(), 300);
    });
    w.service<Net>().connect("eu", "1.0");
    for (int i = 0; i < 5000 && w.service<Net>().state() != NetState::disconnected; ++i) {
        w.step(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(Peers::probe(w).seen, (Strings{"lost"}));
    EXPECT_TRUE(w.log().contains("the server at " + address + " did not answer"));
}

TEST(Udp, RegionsComeFromTheFileAndOnlyWellFormedFilesAreRead) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("regions_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* text;
        const char* error; // "" when the file is good
    };
    // The error texts are fragments to look for. The last file breaks off in the middle, and only
    // the file name in front of the message is checked, not the parser's own words.
    const Case cases[] = {
        {R"({"regions":[{"name":"eu","address":"127.0.0.1:40440"},{"name":"us","address":"h:1"}]})", ""},
        {R"({"regions":[{"name":"eu","address":"a:1"},{"name":"eu","address":"b:2"}]})",
         "eu is listed twice"},
        {R"({"regions":[{"name":"","address":"a:1"}]})", "a region without a name"},
        {R"({"regions":[{"name":"eu","address":"nowhere"}]})", "eu has no HOST:PORT address"},
        {R"({"regions":[)", "regions.json: "},
    };
    for (const Case& k : cases) {
        const auto file = dir / "regions.json";
        // The stream is a temporary, so the file is closed and written out before the next line
        // reads it.
        std::ofstream(file) << k.text;
        // Starts with an entry of its own to show both outcomes: a good file replaces the whole
        // list, a bad one leaves it as it was.
        RegionAddresses got{{"old", "x:1"}};
        std::string error;
        const bool ok = read_regions(file.string(), got, &error);
        EXPECT_EQ(ok, *k.error == 0) << k.text;
        if (ok)
            EXPECT_EQ(got, (RegionAddresses{{"eu", "127.0.0.1:40440"}, {"us", "h:1"}}));
        else
            EXPECT_TRUE(error.find(k.error) != std::string::npos && got.count("old")) << error;
    }
    std::filesystem::remove_all(dir);

    // The data folder's file lists the default region; a region without a server gives no link.
    RegionAddresses regions;
    std::string error;
    ASSERT_TRUE(read_regions(std::string(HOLDOUT_DATA_DIR) + "/regions.json", regions, &error)) << error;
    EXPECT_EQ(regions.at("eu"), "127.0.0.1:" + std::to_string(kDefaultServerPort));
    World w;
    // enet_links() gives back a link factory, called here directly with a world and a region. No
    // link and a line in the log is the answer for a region that is not listed.
    EXPECT_EQ(enet_links({{"eu", "127.0.0.1:1"}})(w, "mars"), nullptr);
    EXPECT_TRUE(w.log().contains("no server is listed for region mars"));
    // The list is empty, so the address given as second argument is used for "eu", and it is
    // refused for its form.
    EXPECT_EQ(enet_links({}, "no port")(w, "eu"), nullptr);
    EXPECT_TRUE(w.log().contains("the address no port is not HOST:PORT"));
}
