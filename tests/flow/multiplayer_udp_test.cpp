// Two players on the built-in level meet in a room of a real room server, over UDP on loopback.
#include "flow/g_mang.h"
#include "flow/p_nets_sync.h"
#include "platform/net/enet_server.h"
#include "platform/net/net.h"
#include "tests/flow/menu_press.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using plat::World;

namespace {
struct TwoPlayersOverUdp : ::testing::Test {
    plat::EnetServer server{[] {
        plat::EnetServerSettings s;
        s.port = 0;
        s.frame_ms = 0; // what it relays goes out at every poll: frames here come faster than real time
        return s;
    }()};
    World a{{1, "a"}}, b{{2, "b"}};
    void SetUp() override {
        ASSERT_TRUE(server.start());
        const std::string address = "127.0.0.1:" + std::to_string(server.port());
        for (World* w : {&a, &b}) {
            ASSERT_TRUE(fixture::load_built_in_level(*w));
            w->service<plat::Net>().set_link_factory(plat::enet_links({}, address));
        }
    }
    // Both connect and reach the lobby, and a makes a room that b sees listed.
    bool a_makes_a_room() {
        for (World* w : {&a, &b}) w->service<plat::Net>().connect("eu", "1.0");
        plat::Net &na = a.service<plat::Net>(), &nb = b.service<plat::Net>();
        if (!until([&] { return na.in_lobby() && nb.in_lobby(); })) return false;
        a.find("game_manager")->send("createroom");
        return until([&] { return na.in_room() && nb.room_list().size() == 1; });
    }
    // Frames, a millisecond apart, until `done` (for at most five seconds).
    bool until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < end) {
            server.poll(0);
            a.step(1.0f / 60);
            b.step(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    static int count_tagged(World& w, const char* tag) {
        return static_cast<int>(w.find_with_tag(tag).size());
    }
};
} // namespace

TEST_F(TwoPlayersOverUdp, CreateAndJoinARoomAndSeeEachOther) {
    plat::Net& na = a.service<plat::Net>();
    plat::Net& nb = b.service<plat::Net>();
    ASSERT_TRUE(a_makes_a_room());
    EXPECT_EQ(na.room_name(), "Game 1");
    EXPECT_EQ(na.room_props().at("s"), "0");

    b.find("game_manager")->send("join_game", {std::string("Game 1")});
    ASSERT_TRUE(
        until([&] { return count_tagged(a, "otherplayer") == 1 && count_tagged(b, "otherplayer") == 1; }));
    EXPECT_EQ(nb.room_name(), "Game 1");
    for (World* w : {&a, &b}) EXPECT_EQ(count_tagged(*w, "Player"), 1) << w->name();
    const std::string joiner = [&] {
        World::Scope s(b);
        return g_mang::instance()->name;
    }();
    EXPECT_TRUE(until([&] { return a.log().contains(joiner + " just joined"); }));
}

TEST_F(TwoPlayersOverUdp, FromTheMenuOneCreatesAndTheOtherJoinsFromTheRoomList) {
    const std::string panel = multiplayer_panel;
    for (World* w : {&a, &b}) {
        w->step(1.0f / 60);
        // The result must be exactly 1, so a press that reached nothing stops the test here and
        // not at a later wait.
        ASSERT_EQ(press(*w, "screens/menu/tab multiplayer"), 1);
        ASSERT_EQ(press(*w, panel + "/connecting/connect"), 1);
    }
    ASSERT_TRUE(until(
        [&] { return a.find(panel + "/lobby")->active_self() && b.find(panel + "/lobby")->active_self(); }));
    ASSERT_EQ(press(a, panel + "/create"), 1);
    // The entry appears at the list's next refresh, within two seconds.
    ASSERT_TRUE(until([&] { return room_entry(b, "Game 1") != nullptr; }));
    // No frame runs since the wait found the entry, so it cannot be null. Do not use it after the
    // join below, when frames run again and the list may change.
    const gameonfo* entry = room_entry(b, "Game 1");
    EXPECT_EQ(entry->players->text, "Players :1 / 16 ");
    ASSERT_EQ(press(b, entry->joinbutton.get(), "the entry's join button"), 1);
    ASSERT_TRUE(
        until([&] { return count_tagged(a, "otherplayer") == 1 && count_tagged(b, "otherplayer") == 1; }));
    EXPECT_EQ(b.service<plat::Net>().room_name(), "Game 1");
    for (World* w : {&a, &b}) EXPECT_EQ(count_tagged(*w, "Player"), 1) << w->name();
}

TEST_F(TwoPlayersOverUdp, ANewGuestHearsTheHostsCharacterEveryStreamIntervalFromItsFirstFrames) {
    plat::Net& nb = b.service<plat::Net>();
    ASSERT_TRUE(a_makes_a_room());
    b.find("game_manager")->send("join_game", {std::string("Game 1")});
    ASSERT_TRUE(until([&] { return nb.in_room(); }));
    // Frames as fast as they come, the host's character moving in every one: each stream the host
    // writes (every sixth frame at 10 a second) brings the guest a new record.
    std::vector<int> arrivals;
    std::string last;
    for (int frame = 0; frame < 300; ++frame) {
        server.poll(0);
        a.step(1.0f / 60);
        b.step(1.0f / 60);
        for (plat::SceneObject* h : a.find_with_tag("Player"))
            h->set_position(h->position() + plat::Vec3{0.05f, 0, 0});
        const auto copies = b.find_with_tag("otherplayer");
        const p_nets_sync* copy = copies.empty() ? nullptr : copies.front()->get<p_nets_sync>();
        if (copy && copy->data_str != last) {
            last = copy->data_str;
            arrivals.push_back(frame);
        }
    }
    ASSERT_FALSE(arrivals.empty());
    EXPECT_LE(arrivals.front(), 6);
    for (size_t i = 1; i < arrivals.size(); ++i)
        EXPECT_LE(arrivals[i] - arrivals[i - 1], 6) << "at frame " << arrivals[i];
    EXPECT_FALSE(b.log().contains("p_nets_sync")) << "a record was refused";
}
