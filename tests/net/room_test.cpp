// Three players on one hub: connecting, the lobby's room list, joining rooms by name, and what
// every peer hears when someone leaves or the host goes.
#include "tests/net/peers.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
// Reconnects whenever the connection is lost, without limit, as the lobby screen does.
class reconnector : public Component, public NetListener {
public:
    // Runs inside the reaction to the loss itself, so connect must be callable from there.
    void on_connection_lost() override { world().service<Net>().connect("eu", "1.0"); }
};
PLAT_COMPONENT(reconnector)

struct Rooms : ThreePeers {
    Net& na = Peers::net(a);
    Net& nb = Peers::net(b);
    Net& nc = Peers::net(c);
};
} // namespace

TEST_F(Rooms, ConnectingThenTheLobbyShowsRoomsWithTheirPlayerCounts) {
    nc.connect("eu", "1.0");
    p.step();
    EXPECT_EQ(nc.state(), NetState::connected);
    nc.join_lobby();
    p.step();
    EXPECT_EQ(nc.state(), NetState::joined_lobby);
    EXPECT_TRUE(nc.room_list().empty());
    EXPECT_EQ(Peers::probe(c).seen, (std::vector<std::string>{"master", "lobby"}));

    // c asks for nothing more. p.join steps every world, so c's list follows while it waits in the
    // lobby.
    p.join(a, "Game 1");
    p.join(b, "Game 2");
    EXPECT_EQ(nc.room_list(), (std::vector<RoomInfo>{{"Game 1", 1, 0, true}, {"Game 2", 1, 0, true}}));

    // Game 2 loses its only player and goes from the list; Game 1 then counts two.
    nb.leave_room();
    p.step(2);
    p.join(b, "Game 1");
    EXPECT_EQ(nc.room_list(), (std::vector<RoomInfo>{{"Game 1", 2, 0, true}}));
}

TEST_F(Rooms, JoinOrCreateJoinsTheRoomOfThatNameAndKeepsItsFirstProperties) {
    p.join(a, "Game 1", {}, {{"s", "0"}});
    p.join(b, "Game 1", {}, {{"s", "9"}}); // a joiner's options and properties are ignored
    p.join(c, "Game 2");
    EXPECT_EQ(nb.room_name(), "Game 1");
    EXPECT_EQ(nb.room_props(), (RoomProps{{"s", "0"}}));
    EXPECT_EQ(na.players(), (std::vector<int>{1, 2}));
    EXPECT_EQ(nb.players(), (std::vector<int>{1, 2}));
    EXPECT_EQ(nb.actor(), 2);
    EXPECT_TRUE(na.is_host());
    EXPECT_FALSE(nb.is_host());
    // Actor numbers are counted per room, so c is 1 here just as a is 1 in Game 1.
    EXPECT_EQ(nc.players(), (std::vector<int>{1})); // another room
    EXPECT_TRUE(nc.is_host());
    // a hears of b alone: not of its own joining, nor of c in the other room.
    EXPECT_EQ(Peers::probe(a).only("player"), (std::vector<std::string>{"player+2"}));
}

TEST_F(Rooms, RoomOptionsHideCloseAndLimitARoom) {
    nc.connect("eu", "1.0");
    p.step();
    nc.join_lobby();
    p.join(a, "hidden", RoomOptions{false, true, 0});
    p.join(b, "pair", RoomOptions{true, true, 2});
    // The hidden room exists but is not listed. In the entry for pair, 1 is the player count and 2
    // the limit.
    EXPECT_EQ(nc.room_list(), (std::vector<RoomInfo>{{"pair", 1, 2, true}}));

    p.join(c, "pair");
    EXPECT_EQ(nc.players().size(), 2u);
    World& d = p.add("d");
    Net& nd = Peers::net(d);
    nd.connect("eu", "1.0");
    p.step();
    // Called directly because Peers::join asserts that the world gets in, and here a and c already
    // fill both places.
    nd.join_or_create("pair");
    p.step(2);
    EXPECT_FALSE(nd.in_room());
    // A refused join costs only the room: the connection stays up.
    EXPECT_EQ(nd.state(), NetState::connected);
    EXPECT_EQ(Peers::probe(d).seen.back(), "failed:the room pair is full");
    EXPECT_TRUE(d.log().contains("could not join a room: the room pair is full"));
}

TEST_F(Rooms, RegionsAndGameVersionsDoNotMeet) {
    p.join(a, "Game 1");
    // b differs from a only in region and c only in version, so each is shown to separate players
    // by itself.
    nb.connect("us", "1.0");
    nc.connect("eu", "2.0");
    p.step();
    nb.join_lobby();
    nc.join_lobby();
    p.step();
    EXPECT_TRUE(nb.room_list().empty());
    EXPECT_TRUE(nc.room_list().empty());
    // p.join would connect to eu, but b is already connected and so stays in us. The name Game 1
    // is free there, and b becomes actor 1 of a new room.
    p.join(b, "Game 1");
    EXPECT_EQ(nb.players(), (std::vector<int>{1})); // a room of its own
}

TEST_F(Rooms, TheHostPassesToTheLowestActorWhenItLeaves) {
    p.join(a);
    p.join(b);
    p.join(c);
    EXPECT_EQ(nc.host_actor(), 1);

    na.disconnect();
    p.step(2);
    for (World* w : {&b, &c}) {
        // Actors 2 and 3 remain, and the lower one takes over.
        EXPECT_EQ(Peers::net(*w).host_actor(), 2) << w->name();
        EXPECT_EQ(Peers::probe(*w).only("host"), (std::vector<std::string>{"host:2"})) << w->name();
        EXPECT_EQ(Peers::probe(*w).only("player-"), (std::vector<std::string>{"player-1"})) << w->name();
    }
    EXPECT_TRUE(nb.is_host());
    EXPECT_FALSE(nc.is_host());
    // The prefix "l" picks out "left" and "lost" in the order they came. It would match "lobby"
    // too, but a never entered one.
    EXPECT_EQ(Peers::probe(a).only("l"), (std::vector<std::string>{"left", "lost"}));
    EXPECT_EQ(na.state(), NetState::disconnected);
    // Outside a room the host's number is 0.
    EXPECT_EQ(na.host_actor(), 0);

    // A peer that is not the host leaves: the host stays.
    nc.leave_room();
    p.step(2);
    // The probe keeps its whole history, so a list that still has one entry shows that no second
    // change was told.
    EXPECT_EQ(Peers::probe(b).only("host"), (std::vector<std::string>{"host:2"}));
    EXPECT_EQ(Peers::probe(c).only("left"), (std::vector<std::string>{"left"}));
    EXPECT_EQ(nc.state(), NetState::connected);
}

TEST_F(Rooms, ALostConnectionTellsTheGameAndTheOthers) {
    p.join(a);
    p.join(b);
    p.hub.drop(b);
    p.step();
    // This room keeps no seats: the game tries once to come back and is told the seat is gone.
    EXPECT_TRUE(nb.reconnecting());
    EXPECT_EQ(na.players(), (std::vector<int>{1}));
    p.step(30);
    EXPECT_EQ(nb.state(), NetState::disconnected);
    EXPECT_EQ(Peers::probe(b).only("l"), (std::vector<std::string>{"left", "lost"}));
    EXPECT_TRUE(b.log().contains("connection to the server was lost"));
    EXPECT_TRUE(b.log().contains("could not come back to room r: no seat to come back to"));
    EXPECT_EQ(na.players(), (std::vector<int>{1}));

    // Reconnecting works; the room gives a new actor number.
    p.join(b);
    EXPECT_EQ(nb.actor(), 3);
}

// This world is never attached to the hub. The failed attempt arrives as a reaction, with "lost"
// but no "left", since there was no room to leave.
TEST_F(Rooms, ConnectingWithoutAnyServiceReportsALostConnection) {
    World lone;
    Net& n = lone.service<Net>();
    build_level(lone);
    n.connect("eu", "1.0");
    lone.step(0.016f);
    EXPECT_EQ(Peers::probe(lone).seen, (std::vector<std::string>{"lost"}));
    EXPECT_EQ(n.state(), NetState::disconnected);
    EXPECT_TRUE(lone.log().contains("no network service to connect to in region eu"));
}

TEST_F(Rooms, AReactionMayReconnectAndEachAttemptWaitsForTheNextFrame) {
    a.find("manager")->add<reconnector>();
    na.connect("eu", "1.0");
    p.step();
    na.disconnect(); // as changing the region does
    p.step();
    // One step after the disconnect is enough for both the loss and the new connection.
    EXPECT_EQ(Peers::probe(a).seen, (std::vector<std::string>{"master", "lost", "master"}));
    EXPECT_EQ(na.state(), NetState::connected);

    World lone;
    build_level(lone);
    lone.find("manager")->add<reconnector>();
    lone.service<Net>().connect("eu", "1.0");
    for (int i = 0; i < 3; ++i) lone.step(0.016f);
    // The connect above logs one failure, and the reaction in each of the three frames starts one
    // more: 1 + 3 = 4. An attempt answered within its own frame would raise the count.
    EXPECT_EQ(lone.log().count("no network service to connect to"), 4);
}
