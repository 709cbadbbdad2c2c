// Two games on the built-in level meet on the room server program; one game's traffic is cut, as
// in a tunnel (the games play faster than real time, the cuts and the server count real time). A short cut
// brings the same character back; one longer than the grace time ends in the menu with the disconnect dialog;
// a cut host passes the host on and comes back as a guest.
#include "combat/stats.h"
#include "flow/g_console.h"
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "flow/ui_state.h"
#include "items/p_items.h"
#include "platform/input/input.h"
#include "platform/net/enet_link.h"
#include "platform/net/net.h"
#include "tests/net/server_program.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace plat;

namespace {
struct CutOverUdp : ::testing::Test {
    // Quick to notice silence, and a grace time between the short cut and the long one.
    test_server::Program server{{"--port", "0", "--timeout-ms", "1500", "--reconnect-s", "8"}};
    std::vector<std::unique_ptr<World>> worlds;
    std::map<World*, std::shared_ptr<LinkFaults>> faults;
    World* a = nullptr;
    World* b = nullptr;

    void SetUp() override {
        const std::string address = server.address();
        ASSERT_FALSE(address.empty()) << server.text;
        for (const char* name : {"a", "b"}) {
            worlds.push_back(std::make_unique<World>(WorldOptions{worlds.size() + 1, name}));
            World& w = *worlds.back();
            // No zombies: what hurts the character here is the test's hit alone.
            ASSERT_TRUE(fixture::load_built_in_level(w, {.waves = false}));
            World::Scope s(w);
            g_console::instance()->spawn_zombies = false;
            faults[&w] = std::make_shared<LinkFaults>();
            w.service<Net>().set_link_factory(enet_links({}, address, faults[&w], 1500));
            // The games play faster than real time here: they try for as long as the server waits.
            w.service<Net>().set_reconnect_window(600);
        }
        a = worlds[0].get();
        b = worlds[1].get();
        for (World* w : {a, b}) w->service<Net>().connect("eu", "1.0");
        ASSERT_TRUE(until([&] { return net(*a).in_lobby() && net(*b).in_lobby(); }));
        a->find("game_manager")->send("createroom");
        ASSERT_TRUE(until([&] { return net(*a).in_room(); }));
        b->find("game_manager")->send("join_game", {std::string("Game 1")});
        ASSERT_TRUE(until([&] { return net(*b).in_room() && player(*b) && others(*a) == 1; }));
        // The match begins (everyone is put at a match point), and then the cuts come.
        ASSERT_TRUE(until(
            [&] { return match(*a) == game_state::ongoing && match(*b) == game_state::ongoing; }, 30000));
        play_for(300);
    }
    static game_state match(World& w) {
        World::Scope s(w);
        return g_currentgame::ins ? g_currentgame::ins->current_state : game_state::none;
    }
    // Frames a millisecond of real time apart until `done`, at most `ms` of real time.
    bool until(const std::function<bool()>& done, int ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < end) {
            for (auto& w : worlds) w->step(fixture::frame);
            server.read_more();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    void play_for(int ms) {
        until([] { return false; }, ms);
    }
    static Net& net(World& w) { return w.service<Net>(); }
    static SceneObject* player(World& w) {
        World::Scope s(w);
        g_mang* gm = g_mang::instance();
        return gm ? gm->player.get() : nullptr;
    }
    static int others(World& w) { return static_cast<int>(w.find_with_tag("otherplayer").size()); }
    static SceneObject* copy_of(World& w, int id) {
        NetIdentity* n = net(w).find(id);
        return n ? &n->object() : nullptr;
    }
};
} // namespace

TEST_F(CutOverUdp, AShortCutBringsTheSameCharacterBackAndAHitWhileAwayCountsOnce) {
    SceneObject* me = player(*b);
    const int my_id = me->get<NetIdentity>()->id;
    auto carried = [&] {
        std::vector<std::string> names;
        const p_items* inv = me->get<p_items>();
        for (const auto* list : {&inv->inven_weapon, &inv->inven_wearable, &inv->inven_stable})
            for (const auto& i : *list) names.push_back(i->name);
        return names;
    };
    {
        World::Scope s(*b);
        me->get<p_items>()->addthisitem("Hoodie");
    }
    const std::vector<std::string> kit = carried();
    ASSERT_FALSE(kit.empty());
    const float health = me->get<stats>()->health;
    faults[b]->cut = true;
    ASSERT_TRUE(until([&] { return net(*b).reconnecting(); }));
    EXPECT_TRUE(b->find("reconnecting")->active_self());
    EXPECT_TRUE(b->service<Input>().held());
    // The others still see the character, standing where it was, and hit it while it is away.
    SceneObject* seen = copy_of(*a, my_id);
    ASSERT_NE(seen, nullptr);
    seen->get<NetIdentity>()->rpc("getdmg", RpcTarget::all, {10.0f, 1});
    play_for(2500); // four seconds of cut in all
    EXPECT_NE(copy_of(*a, my_id), nullptr);

    faults[b]->cut = false;
    ASSERT_TRUE(until([&] { return !net(*b).reconnecting(); })) << server.text;
    ASSERT_TRUE(net(*b).in_room());
    EXPECT_FALSE(b->find("reconnecting")->active_self());
    EXPECT_FALSE(b->service<Input>().held());
    ASSERT_EQ(player(*b), me);
    EXPECT_EQ(carried(), kit);
    // Hit once, not twice (health grows back a point a second meanwhile).
    EXPECT_NEAR(me->get<stats>()->health, health - 10, 3.0f);
    EXPECT_FALSE(b->find("disconnected")->active_self());
    EXPECT_NE(server.text.find("came back as actor 2"), std::string::npos) << server.text;

    // The match goes on: b moves, and a sees it move.
    me->set_position(me->position() + Vec3(2, 0, 0));
    const Vec3 there = me->position();
    EXPECT_TRUE(until([&] { return distance(copy_of(*a, my_id)->position(), there) < 0.5f; }));
}

TEST_F(CutOverUdp, ACutLongerThanTheGraceTimeEndsInTheMenuAndThePlayerLeavesForTheOthers) {
    const int my_id = player(*b)->get<NetIdentity>()->id;
    faults[b]->cut = true;
    ASSERT_TRUE(until([&] { return copy_of(*a, my_id) == nullptr; }, 20000)) << server.text;
    EXPECT_EQ(others(*a), 0);
    faults[b]->cut = false;
    ASSERT_TRUE(until([&] { return net(*b).state() == NetState::disconnected; }, 15000)) << server.text;
    EXPECT_TRUE(b->find("disconnected")->active_self());
    EXPECT_FALSE(b->find("reconnecting")->active_self());
    EXPECT_FALSE(b->service<Input>().held());
    EXPECT_TRUE(net(*a).in_room());
}

TEST_F(CutOverUdp, ACutHostPassesTheHostOnAndComesBackAsAGuest) {
    faults[a]->cut = true;
    ASSERT_TRUE(until([&] { return net(*b).is_host(); })) << server.text;
    play_for(1500);
    faults[a]->cut = false;
    ASSERT_TRUE(until([&] { return net(*a).in_room() && !net(*a).reconnecting(); })) << server.text;
    EXPECT_FALSE(net(*a).is_host());
    EXPECT_EQ(net(*a).host_actor(), net(*b).actor());
    EXPECT_EQ(others(*b), 1);
    EXPECT_EQ(others(*a), 1);
}
