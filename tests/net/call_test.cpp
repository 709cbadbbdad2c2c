// Remote calls through the manager's level identity: who runs them, in which order, with which
// sender; and calls that do not fit are logged and dropped on the peer that got them.
#include "platform/net/message.h"
#include "platform/net/room_server.h"
#include "tests/net/peers.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
// "note" as a local operation only: a peer whose object has it refuses the call from afar.
class net_quiet : public Component {
public:
    int heard = 0;
    void note(std::string) { ++heard; }
    static void operations(Ops<net_quiet>& o) { o("note", &net_quiet::note); }
};
PLAT_COMPONENT(net_quiet)

// Hangs up and dials again from inside a call.
class net_hang_up : public Component {
public:
    void bye() {
        Net& n = world().service<Net>();
        n.disconnect();
        n.connect("eu", "1.0");
    }
    static void operations(Ops<net_hang_up>& o) { o.remote("bye", &net_hang_up::bye, From::anyone); }
};
PLAT_COMPONENT(net_hang_up)

struct Calls : ThreePeers {
    void SetUp() override { join_all(); }
    std::vector<std::string> notes(World& w) { return Peers::probe(w).only("note"); }
    std::vector<std::string> hits(World& w) { return Peers::probe(w).only("hit"); }
};
} // namespace

TEST_F(Calls, EachTargetReachesItsPeersInTheOrderSentWithTheSender) {
    NetIdentity& mb = Peers::manager(b);
    mb.rpc("note", RpcTarget::all, {std::string("one")});
    mb.rpc("note", RpcTarget::others, {std::string("two")});
    mb.rpc("note", RpcTarget::host, {std::string("three")});
    mb.rpc("note", RpcTarget::all, {std::string("four")});
    // A call to all has already run on the sender; the rest waits for a frame.
    EXPECT_EQ(notes(b), (std::vector<std::string>{"note:one@2", "note:four@2"}));
    EXPECT_TRUE(notes(a).empty());

    p.step(2);
    EXPECT_EQ(notes(a),
              (std::vector<std::string>{"note:one@2", "note:two@2", "note:three@2", "note:four@2"}));
    EXPECT_EQ(notes(b), (std::vector<std::string>{"note:one@2", "note:four@2"}));
    EXPECT_EQ(notes(c), (std::vector<std::string>{"note:one@2", "note:two@2", "note:four@2"}));
    EXPECT_EQ(Peers::net(a).sender(), 0); // only while a call is delivered
}

TEST_F(Calls, ACallToTheHostRunsAtOnceOnTheHost) {
    Peers::manager(a).rpc("hit", RpcTarget::host, {12.0f, 100001});
    EXPECT_EQ(hits(a), (std::vector<std::string>{"hit:12,100001@1"}));
    p.step(2);
    EXPECT_EQ(hits(a).size(), 1u);
    EXPECT_TRUE(hits(b).empty());
    EXPECT_TRUE(hits(c).empty());
}

TEST_F(Calls, OneIdentityServesEveryComponentWithTheOperation) {
    Peers::manager(c).rpc("note", RpcTarget::others, {std::string("shared")});
    p.step(2);
    EXPECT_EQ(notes(a), (std::vector<std::string>{"note:shared@3"}));
    EXPECT_EQ(a.find("manager")->get<net_echo>()->seen, (std::vector<std::string>{"shared"}));
}

TEST_F(Calls, OneCallToTheRoomFindsItsOperationOnEachPeersOwnComponents) {
    // The room hands every peer the same message; what runs it is each peer's own.
    b.destroy(b.find("manager")->get<net_echo>());
    c.find("manager")->add<net_quiet>();
    for (const char* text : {"one", "two"})
        Peers::manager(a).rpc("note", RpcTarget::others, {std::string(text)});
    p.step(2);
    for (World* w : {&b, &c}) EXPECT_EQ(notes(*w), (std::vector<std::string>{"note:one@1", "note:two@1"}));
    EXPECT_EQ(c.find("manager")->get<net_echo>()->seen, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(c.find("manager")->get<net_quiet>()->heard, 0);
    EXPECT_EQ(c.log().count("call note from actor 1 on manager refused: it is not a remote operation"), 2);
    EXPECT_EQ(b.log().count("refused"), 0);
}

TEST_F(Calls, ACallThatHangsUpEndsWhatThatPeerReadsOfTheFrame) {
    SceneObject& m = *b.find("manager");
    m.add<net_hang_up>();
    m.add<net_hang_up>().set_enabled(false); // refuses, and says so after the link is gone
    Peers::manager(a).rpc("bye", RpcTarget::others);
    Peers::manager(a).rpc("note", RpcTarget::others, {std::string("after")});
    p.step(3);
    EXPECT_TRUE(b.log().contains("call bye from actor 1 on manager refused: the component is disabled"));
    EXPECT_TRUE(notes(b).empty()); // it came over the old connection
    EXPECT_EQ(notes(c), (std::vector<std::string>{"note:after@1"}));
    EXPECT_EQ(Peers::net(b).state(), NetState::connected);
    EXPECT_EQ(Peers::probe(c).only("player-"), (std::vector<std::string>{"player-2"}));
}

TEST_F(Calls, CallsThatDoNotFitAreLoggedAndDropped) {
    // A level object that only the sender has.
    SceneObject* extra = nullptr;
    {
        World::Building building(c);
        extra = &c.create("extra");
        extra->add<NetIdentity>().id = 77;
        extra->add<net_probe>();
    }
    NetIdentity& mc = Peers::manager(c);
    mc.rpc("explode", RpcTarget::others);
    mc.rpc("hit", RpcTarget::others, {std::string("lots"), 1});
    extra->get<NetIdentity>()->rpc("note", RpcTarget::others, {std::string("x")});
    mc.rpc("note", RpcTarget::others, {std::string("still fine")});
    p.step(2);
    for (World* w : {&a, &b}) {
        Log& log = w->log();
        EXPECT_TRUE(log.contains("call explode from actor 3: manager has no operation of that name; dropped"))
            << w->name();
        EXPECT_TRUE(log.contains("operation hit on manager takes (float,int), got (string,int): dropped"));
        EXPECT_TRUE(log.contains("call note from actor 3 for unknown identity 77: dropped"));
        EXPECT_TRUE(hits(*w).empty());
        EXPECT_EQ(notes(*w), (std::vector<std::string>{"note:still fine@3"}));
    }
}

TEST_F(Calls, TheSenderIsWhatTheRoomSawNotWhatThePeerClaims) {
    // Peer c forges a call that claims to come from the host.
    p.hub.inject_from(c, encode(msg::Call{1, 1, "note", RpcTarget::others, false, {std::string("forged")}}));
    p.step(2);
    EXPECT_EQ(notes(a), (std::vector<std::string>{"note:forged@3"}));
    EXPECT_EQ(notes(b), (std::vector<std::string>{"note:forged@3"}));
}

TEST_F(Calls, GarbageFromTheServerOrAPeerIsLoggedAndDropped) {
    p.hub.inject_to(b, {43, 1, 2});
    p.hub.inject_from(c, {40, 0xff});
    p.hub.inject_to(b, encode(msg::Welcome{})); // fine bytes, wrong moment
    Peers::manager(c).rpc("note", RpcTarget::others, {std::string("after")});
    p.step(2);
    EXPECT_TRUE(b.log().contains("a message from the server was dropped: the message ends early"));
    EXPECT_TRUE(b.log().contains("an unexpected welcome message while in a room: dropped"));
    EXPECT_TRUE(p.hub.log().contains("sent a bad message: the message ends early"));
    EXPECT_EQ(notes(b), (std::vector<std::string>{"note:after@3"}));
    EXPECT_TRUE(Peers::net(b).in_room());
}

TEST_F(Calls, LimitsAreKeptByTheSenderTheRoomAndEveryReceiver) {
    const std::string long_string(kMaxString + 1, 'x'), full(kMaxString, 'x');
    NetIdentity& mb = Peers::manager(b);
    // The sender refuses, says so, and runs nothing itself.
    EXPECT_FALSE(mb.rpc("note", RpcTarget::all, {long_string}));
    EXPECT_TRUE(b.log().contains("call note on manager: a string longer than the limit; not sent"));
    EXPECT_FALSE(mb.rpc("note", RpcTarget::all, {full, full, full, full, full}));
    EXPECT_TRUE(b.log().contains("over the limit: not sent"));
    EXPECT_TRUE(notes(b).empty());
    // A peer that skips the check meets the room, and a server that skips it meets the receiver.
    const Message big = msg::Call{0, 1, "note", RpcTarget::others, true, {full, full, full, full, full}};
    p.hub.inject_from(c, encode(big));
    p.hub.inject_to(b, encode(big));
    p.step(2);
    EXPECT_TRUE(p.hub.log().contains("longer than the limit"));
    EXPECT_TRUE(b.log().contains("a message from the server was dropped: a message of"));
    for (World* w : {&a, &b}) EXPECT_TRUE(notes(*w).empty()) << w->name();
    World& d = p.add("d");
    p.join(d);
    EXPECT_TRUE(notes(d).empty()); // nor was it kept for later
}

TEST_F(Calls, TheRoomKeepsASettableNumberOfBufferedCalls) {
    RoomServer::Limits limits;
    limits.buffered_calls = 2;
    p.hub.server().set_limits(limits);
    for (const char* n : {"one", "two", "three"})
        EXPECT_TRUE(Peers::manager(a).rpc("note", RpcTarget::others, {std::string(n)}, true));
    p.step(2);
    EXPECT_EQ(notes(b).size(), 3u); // all relayed
    EXPECT_TRUE(p.hub.log().contains(
        "room r keeps 2 buffered calls at most: call note of peer 1 relayed but not kept"));
    World& d = p.add("d");
    p.join(d);
    EXPECT_EQ(notes(d), (std::vector<std::string>{"note:one@1", "note:two@1"}));
}

TEST_F(Calls, OutsideARoomNothingIsSentOrRun) {
    World& d = p.add("d");
    Peers::manager(d).rpc("note", RpcTarget::all, {std::string("lonely")});
    p.step(2);
    EXPECT_TRUE(notes(d).empty());
    EXPECT_TRUE(d.log().contains("call note on manager: not in a room; dropped"));
}
