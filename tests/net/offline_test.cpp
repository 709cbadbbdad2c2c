// Offline mode: one world plays its own room with no hub, through the same game code that runs
// online.
#include "tests/net/peers.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// The shape of the game's own start-up: single-player goes offline and creates a room; online
// connects, joins the lobby and creates "Game " + (rooms listed + 1). On joining, it announces
// itself and network-creates its character.
class mini_game : public Component, public NetListener {
public:
    bool single = false;
    Ref<SceneObject> player;

    Net& net() { return world().service<Net>(); }
    void start_single() {
        single = true;
        net().set_offline(true);
        net().join_or_create("asas", {}, {{"s", "0"}});
    }
    void start_online() { net().connect("eu", "1.0"); }
    void on_connected_to_master() override {
        if (!single) net().join_lobby();
    }
    void on_joined_lobby() override {
        net().join_or_create("Game " + std::to_string(net().room_list().size() + 1), {}, {{"s", "0"}});
    }
    void on_joined_room() override {
        object().get<NetIdentity>()->rpc("note", RpcTarget::all, {std::string("Player just joined")});
        player = net().instantiate("hero", Vec3(1, 0, 2), Quat());
        if (player) player->tag = "Player";
    }
};
PLAT_COMPONENT(mini_game)

mini_game& add_game(World& w) {
    return w.find("manager")->add<mini_game>();
}

void steps(World& w, int n) {
    for (int i = 0; i < n; ++i) w.step(1.0f / 60);
}

} // namespace

class SameGamePath : public ::testing::TestWithParam<bool> {};

TEST_P(SameGamePath, JoiningAnnouncesAndCreatesTheLocalCharacter) {
    const bool offline = GetParam();
    NetHub hub;
    World w;
    if (!offline) hub.attach(w);
    build_level(w);
    mini_game& game = add_game(w);
    offline ? game.start_single() : game.start_online();
    steps(w, 5);

    Net& net = w.service<Net>();
    EXPECT_TRUE(net.in_room());
    EXPECT_EQ(net.room_name(), offline ? "asas" : "Game 1");
    EXPECT_EQ(net.room_props(), (RoomProps{{"s", "0"}}));
    EXPECT_TRUE(net.is_host());
    EXPECT_EQ(net.actor(), 1);
    EXPECT_EQ(Peers::probe(w).only("note"), (std::vector<std::string>{"note:Player just joined@1"}));
    ASSERT_TRUE(game.player);
    EXPECT_EQ(game.player->tag, "Player");
    EXPECT_TRUE(game.player->get<NetIdentity>()->is_mine());
    EXPECT_TRUE(Peers::manager(w).is_mine()); // the host owns the level objects
    EXPECT_EQ(Peers::probe(w).seen.front(), "master");
}

INSTANTIATE_TEST_SUITE_P(OfflineAndOnHub, SameGamePath, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "offline" : "hub"; });

TEST(Offline, CallsAndCreationStayOnThisPeer) {
    World w;
    build_level(w);
    Net& net = w.service<Net>();
    net.set_offline(true);
    net.join_or_create("asas");
    EXPECT_TRUE(net.in_room()); // at once; the reaction comes with the next frame
    EXPECT_TRUE(Peers::probe(w).seen.empty());
    steps(w, 1);
    EXPECT_EQ(Peers::probe(w).seen, (std::vector<std::string>{"master", "joined"}));

    NetIdentity& m = Peers::manager(w);
    m.rpc("note", RpcTarget::all, {std::string("all")});
    m.rpc("note", RpcTarget::host, {std::string("host")});
    m.rpc("note", RpcTarget::others, {std::string("others")});
    m.rpc("note", RpcTarget::all, {std::string("kept")}, true);
    EXPECT_EQ(Peers::probe(w).only("note"),
              (std::vector<std::string>{"note:all@1", "note:host@1", "note:kept@1"}));

    Ref<SceneObject> hero = net.instantiate("hero", {}, {});
    ASSERT_TRUE(hero);
    EXPECT_EQ(hero->get<NetIdentity>()->id, kIdsPerActor + 1);
    net.join_lobby();
    EXPECT_TRUE(w.log().contains("offline: there is no lobby"));
    EXPECT_TRUE(net.room_list().empty());
    EXPECT_EQ(net.rtt_ms(), 0);

    net.disconnect();
    steps(w, 1);
    EXPECT_FALSE(hero); // leaving the room removes what the network created
    EXPECT_FALSE(net.offline());
    EXPECT_EQ(net.state(), NetState::disconnected);
    EXPECT_EQ(Peers::probe(w).only("l"), (std::vector<std::string>{"left", "lost"}));
}

TEST(Offline, GoingOfflineWhileOnlineLeavesTheServerFirst) {
    Peers p;
    auto [a, b] = p.joined("a", "b");
    Net& nb = Peers::net(b);
    nb.set_offline(true);
    nb.join_or_create("asas");
    p.step(2);
    EXPECT_EQ(nb.room_name(), "asas");
    EXPECT_EQ(nb.players(), (std::vector<int>{1}));
    EXPECT_EQ(Peers::net(a).players(), (std::vector<int>{1}));
    EXPECT_EQ(Peers::probe(b).seen.back(), "joined");
    // Leaving on purpose is told as leaving, not as a lost connection.
    EXPECT_EQ(Peers::probe(b).only("left").size(), 1u);
    EXPECT_TRUE(Peers::probe(b).only("lost").empty());
}
