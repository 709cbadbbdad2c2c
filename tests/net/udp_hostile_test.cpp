// The room server program is outside input for every peer: what a hostile or broken program sends
// is dropped and logged, the peer is cut off with a reason, and the honest players go on.
#include "tests/net/udp_peers.h"

#include <gtest/gtest.h>

using namespace plat;
using Strings = std::vector<std::string>;

namespace {
// The cases below are built around these numbers: a 9000-character note is over the 8192-byte
// limit, "mars" is not among the regions, and a thousand notes sent at once go far past a hundred
// a second. From quick() comes the half second a silent peer gets to say hello.
EnetServerSettings guarded() {
    EnetServerSettings s = UdpPeers::quick();
    s.regions = {"eu", "us"};
    s.max_message = 8192;
    s.messages_per_second = 100;
    return s;
}

// The sender is whatever the caller claims, so a test can pretend to be another actor and check
// that the room puts the real number in its place.
msg::Call note(const std::string& text, int claimed_sender = 0) {
    return msg::Call{claimed_sender, 1, "note", RpcTarget::others, false, {text}};
}

// Members are built in the order written, so p has to stay above the worlds that connect through
// it. SetUp joins a before b, which makes them actors 1 and 2 of room "r"; the "@1" and "@2" in
// the expected notes depend on that order.
struct Hostile : ::testing::Test {
    UdpPeers p{guarded()};
    World& a = p.add("a");
    World& b = p.add("b");
    World& c = p.add("c"); // in a room of its own
    void SetUp() override {
        p.join(a);
        p.join(b);
        p.join(c, "elsewhere");
    }
    // A raw peer that has said hello and is in room "r".
    RawPeer& joined() {
        RawPeer& r = p.raw();
        r.say(msg::Hello{"eu", "1.0"});
        r.say(msg::JoinOrCreate{"r", {}, {}});
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
        // nothing.
        EXPECT_TRUE(p.until([&] { return r.last<msg::JoinedRoom>() != nullptr; }));
        return r;
    }
    // The link learns that it was closed while until() steps it, so a plain look at open() right
    // after a bad send would be too early. The wait is much longer than the half second allowed
    // for a hello.
    bool cut_off(RawPeer& r) {
        return p.until([&] { return !r.link.open(); }, 5000);
    }
};
} // namespace

TEST_F(Hostile, EachKindOfBadPeerIsCutOffWithItsReasonWhileTheOthersGoOn) {
    struct Case {
        const char* what;
        std::function<void(RawPeer&)> act;
        const char* reason;
        const char* logged;
    };
    const std::vector<uint8_t> garbage{0xff, 1, 2, 3};
    const Case cases[] = {
        {"silent", [](RawPeer&) {}, "no hello in time", "disconnected: no hello in time"},
        {"old game",
         [](RawPeer& r) {
             r.say(msg::Hello{"eu", "0.9"});
         },
         "this game version is not served here", "said hello with game version 0.9, not 1.0"},
        {"unserved region",
         [](RawPeer& r) {
             r.say(msg::Hello{"mars", "1.0"});
         },
         "this region is not served here", "said hello for region mars, which is not served"},
        {"another wire",
         [](RawPeer& r) {
             r.say(msg::Hello{"eu", "1.0", 1}); // a build of the first wire, whose hello had no version
         },
         "this game speaks another wire version", "said hello with wire version 1, not 4"},
        {"garbage",
         [&](RawPeer& r) {
             for (int i = 0; i < 12; ++i) r.link.send(garbage, true);
         },
         "too many bad messages", "sent a bad message: an unknown message type 255"},
        {"oversized",
         [](RawPeer& r) {
             r.say(msg::Hello{"eu", "1.0"});
             for (int i = 0; i < 12; ++i) r.say(note(std::string(9000, 'x')));
         },
         "too many bad messages", "bytes, over the limit of 8192"},
        {"rule breaker",
         [](RawPeer& r) {
             r.say(msg::Hello{"eu", "1.0"});
             for (int i = 0; i < 12; ++i) r.say(msg::Destroy{0, 100001});
         },
         "too many bad messages", "destroyed an object outside a room"},
    };
    for (const Case& k : cases) {
        RawPeer& r = p.raw();
        k.act(r);
        ASSERT_TRUE(cut_off(r)) << k.what;
        EXPECT_EQ(r.link.closed_because(), k.reason) << k.what;
        EXPECT_TRUE(p.server.log().contains(k.logged)) << k.what;
    }
    // The honest ones never noticed.
    Peers::manager(a).rpc("note", RpcTarget::others, {std::string("still here")});
    ASSERT_TRUE(p.until([&] { return !Peers::probe(b).only("note").empty(); }));
    EXPECT_EQ(Peers::probe(b).only("note"), (Strings{"note:still here@1"}));
    EXPECT_EQ(p.server.peer_count(), 3u);
}

TEST_F(Hostile, AFloodReachesTheRoomOnlyUpToTheBudgetAndTheFlooderIsCutOff) {
    RawPeer& r = joined();
    const int actor = r.last<msg::JoinedRoom>()->actor;
    // Claiming to be the host changes nothing: the room writes who really sent it.
    r.say(note("i am the host", 1));
    for (int i = 0; i < 1000; ++i) r.say(note("spam"));
    ASSERT_TRUE(cut_off(r));
    EXPECT_EQ(r.link.closed_because(), "too many messages");
    // Calls the room had already passed on may still be under way to a; these steps bring them in
    // before they are counted.
    p.step(5);
    const Strings got = Peers::probe(a).only("note");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "note:i am the host@" + std::to_string(actor));
    EXPECT_LE(got.size(), 200u); // a hundred a second, and the flood may straddle two of them
    EXPECT_TRUE(Peers::probe(c).only("note").empty()); // another room hears nothing of it
    EXPECT_TRUE(p.server.log().contains("over its budget of 100 messages"));

    Peers::manager(b).rpc("note", RpcTarget::others, {std::string("after")});
    ASSERT_TRUE(p.until([&] { return Peers::probe(a).only("note").back() == "note:after@2"; }));
}

TEST_F(Hostile, WhatAPeerMayMakeTheServerKeepIsBounded) {
    // The limits are read, changed in one place and written back, so the others keep their values.
    // Both allowed rooms exist already, so any new name is one too many.
    RoomServer::Limits limits = p.server.rooms().limits();
    limits.rooms = 2; // "r" and "elsewhere"
    p.server.rooms().set_limits(limits);
    RawPeer& r = p.raw();
    r.say(msg::Hello{"eu", "1.0"});
    struct Case {
        msg::JoinOrCreate ask;
        const char* refused;
    };
    // All four ask for a room that does not exist on a server that is full, yet only the first is
    // refused for that. The sizes of the name and properties must therefore be checked before the
    // number of rooms.
    const Case cases[] = {
        {{"a third", {}, {}}, "the server has no room left"},
        {{std::string(257, 'n'), {}, {}}, "the room name is too long"},
        {{"many",
          {},
          [] {
              RoomProps props;
              for (int i = 0; i < 33; ++i) props[std::to_string(i)] = "v";
              return props;
          }()},
         "too many room properties"},
        {{"long", {}, {{"s", std::string(4000, 'v')}, {"t", std::string(100, 'v')}}},
         "the room properties are too long"},
    };
    for (const Case& k : cases) {
        r.say(k.ask);
        ASSERT_TRUE(p.until([&] {
            return r.last<msg::JoinFailed>() && r.last<msg::JoinFailed>()->reason == k.refused;
        })) << k.refused;
        // Old answers are dropped so that the next wait sees only what the server says to the next
        // request.
        r.got.clear();
    }
    // A creation whose path is too long is refused and never replayed to anyone.
    r.say(msg::JoinOrCreate{"r", {}, {}});
    ASSERT_TRUE(p.until([&] { return r.last<msg::JoinedRoom>() != nullptr; }));
    const int actor = r.last<msg::JoinedRoom>()->actor;
    // The id is worked out from the sender's own actor number, which leaves the 300-byte path as
    // the thing to refuse. One such message is logged but does not cost the peer its connection,
    // as the last line checks.
    r.say(msg::Create{0, actor * kIdsPerActor + 1, std::string(300, 'p'), {}, {}});
    p.step(5);
    EXPECT_TRUE(p.server.log().contains("with a path of 300 bytes"));
    EXPECT_EQ(p.server.rooms().room_count(), 2u);
    EXPECT_TRUE(r.link.open());
}
