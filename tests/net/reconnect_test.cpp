// A peer whose connection drops keeps its seat for the server's grace time and comes back to it:
// same actor, same objects, what it missed once and in order. Past the grace time it has left.
#include "platform/net/link.h"
#include "platform/net/message.h"
#include "platform/net/room_server.h"
#include "tests/net/peers.h"

#include <gtest/gtest.h>

using namespace plat;
using Strings = std::vector<std::string>;

namespace {
struct Reconnect : TwoPeers {
    void SetUp() override {
        RoomServer::Limits l = p.hub.server().limits();
        l.reconnect_s = 2;
        p.hub.server().set_limits(l);
        join_all();
    }
};
} // namespace

TEST_F(Reconnect, ADroppedPeerComesBackToItsSeatAndGetsWhatItMissedOnce) {
    SceneObject* hero = Peers::net(b).instantiate("hero", Vec3(1, 0, 1), {});
    const int hero_id = hero->get<NetIdentity>()->id;
    p.step(2);
    // One call is on its way when the connection drops, the others come while b is away.
    Peers::manager(a).rpc("note", RpcTarget::all, {std::string("in flight")});
    p.hub.drop(b);
    EXPECT_TRUE(Peers::net(b).reconnecting() || Peers::net(b).in_room());
    for (const char* n : {"one", "two"}) Peers::manager(a).rpc("note", RpcTarget::all, {std::string(n)});
    ASSERT_NE(Peers::net(a).find(hero_id), nullptr); // its character stays for the others
    p.step(60);

    EXPECT_TRUE(Peers::net(b).in_room());
    EXPECT_FALSE(Peers::net(b).reconnecting());
    EXPECT_EQ(Peers::net(b).actor(), 2);
    EXPECT_EQ(Peers::probe(b).only("re"), (Strings{"reconnecting", "reconnected"}));
    EXPECT_TRUE(Peers::probe(b).only("l").empty()); // neither left nor lost
    EXPECT_EQ(Peers::probe(b).only("note"), (Strings{"note:in flight@1", "note:one@1", "note:two@1"}));
    EXPECT_TRUE(Peers::probe(a).only("player-").empty());
    EXPECT_EQ(heroes(b).size(), 1u);
    EXPECT_EQ(Peers::net(b).find(hero_id), hero->get<NetIdentity>());

    // It plays on: its calls and its streams reach the others again.
    Peers::manager(b).rpc("note", RpcTarget::others, {std::string("back")});
    net_counter* copy = Peers::net(a).find(hero_id)->get<net_counter>();
    const size_t before = copy->got.size();
    p.step(12);
    EXPECT_EQ(Peers::probe(a).only("note:back"), (Strings{"note:back@2"}));
    EXPECT_GT(copy->got.size(), before);
}

TEST_F(Reconnect, EachOfTwoDroppedPeersGetsWhatItMissedOnceAndTheOneHereGetsItOnce) {
    World& c = p.add("c");
    World& d = p.add("d");
    p.join(c);
    p.join(d);
    p.hub.drop(b);
    p.hub.drop(d);
    for (const char* n : {"one", "two"}) Peers::manager(a).rpc("note", RpcTarget::others, {std::string(n)});
    p.step(60);
    for (World* w : {&b, &c, &d}) {
        EXPECT_TRUE(Peers::net(*w).in_room()) << w->name();
        EXPECT_EQ(Peers::probe(*w).only("note"), (Strings{"note:one@1", "note:two@1"})) << w->name();
    }
}

TEST_F(Reconnect, WhenTheHostDropsTheHostPassesOnAtOnceAndItComesBackAsAGuest) {
    SceneObject* zombie = Peers::net(a).instantiate("hero", {}, {}, NetScope::room);
    const int zombie_id = zombie->get<NetIdentity>()->id;
    p.step(2);
    p.hub.drop(a);
    p.step(1);
    EXPECT_TRUE(Peers::net(b).is_host());
    EXPECT_EQ(Peers::probe(b).only("host"), (Strings{"host:2"}));
    EXPECT_EQ(Peers::net(b).find(zombie_id)->owner(), 2);
    p.step(60);
    EXPECT_TRUE(Peers::net(a).in_room());
    EXPECT_FALSE(Peers::net(a).is_host());
    EXPECT_EQ(Peers::net(a).host_actor(), 2);
    EXPECT_EQ(Peers::net(a).find(zombie_id)->owner(), 2);
    EXPECT_TRUE(Peers::probe(b).only("player-").empty());
    EXPECT_EQ(Peers::net(b).players(), (std::vector<int>{1, 2}));
}

TEST_F(Reconnect, PastTheGraceTimeThePeerHasLeftAndItsConnectionIsLost) {
    Peers::net(b).instantiate("hero", {}, {});
    p.step(2);
    // b cannot reach the server for longer than the grace time.
    Peers::net(b).set_link_factory([](World&, const std::string&) { return std::unique_ptr<NetLink>(); });
    p.hub.drop(b);
    p.step(150);
    EXPECT_EQ(Peers::probe(a).only("player-"), (Strings{"player-2"}));
    EXPECT_TRUE(heroes(a).empty());
    p.hub.attach(b); // the network is back, the seat is not
    p.step(120);
    EXPECT_EQ(Peers::net(b).state(), NetState::disconnected);
    EXPECT_EQ(Peers::probe(b).only("l"), (Strings{"left", "lost"}));
    EXPECT_TRUE(heroes(b).empty());
    EXPECT_TRUE(b.log().contains("could not come back to room r"));
}

TEST_F(Reconnect, ADeliberateDisconnectNeverComesBack) {
    Peers::net(b).disconnect();
    p.step(60);
    EXPECT_FALSE(Peers::net(b).in_room());
    EXPECT_TRUE(Peers::probe(b).only("re").empty());
    EXPECT_EQ(Peers::probe(a).only("player-"), (Strings{"player-2"}));
}

// The room server alone, to see the tokens.
TEST(ReconnectTokens, AStolenStaleOrForgedTokenClaimsNothing) {
    std::vector<std::pair<RoomServer::PeerId, Message>> out;
    RoomServer s([&](RoomServer::PeerId p, std::span<const uint8_t> bytes, bool) {
        std::vector<std::span<const uint8_t>> one;
        if (unbatch(bytes, one))
            for (std::span<const uint8_t> b : one)
                if (auto m = decode(b)) out.emplace_back(p, std::move(*m));
    });
    RoomServer::Limits l;
    l.reconnect_s = 5;
    s.set_limits(l);
    auto say = [&](RoomServer::PeerId p, const Message& m) {
        s.received(p, encode(m));
        s.flush();
    };
    auto last = [&](RoomServer::PeerId p) -> const Message* {
        for (auto it = out.rbegin(); it != out.rend(); ++it)
            if (it->first == p) return &it->second;
        return nullptr;
    };
    // The last answer to a join or a claim (the room's replay follows it).
    auto joined = [&](RoomServer::PeerId p) -> const msg::JoinedRoom* {
        for (auto it = out.rbegin(); it != out.rend(); ++it)
            if (it->first == p)
                if (const auto* j = std::get_if<msg::JoinedRoom>(&it->second)) return j;
        return nullptr;
    };
    auto refused = [&](RoomServer::PeerId p) {
        const auto* f = std::get_if<msg::JoinFailed>(last(p));
        return f ? f->reason : std::string("(not refused)");
    };
    for (RoomServer::PeerId p : {1u, 2u, 3u, 4u}) {
        s.connected(p);
        say(p, msg::Hello{"eu", "1.0"});
    }
    say(1, msg::JoinOrCreate{"r", {}, {}});
    say(2, msg::JoinOrCreate{"r", {}, {}});
    ASSERT_NE(joined(2), nullptr);
    const std::string token = joined(2)->token;
    ASSERT_EQ(token.size(), 32u);
    for (const auto& [to, m] : out) {
        const auto* j = std::get_if<msg::JoinedRoom>(&m);
        if (j && to == 1) {
            EXPECT_NE(j->token, token); // one per seat
        }
    }

    say(3, msg::Rejoin{token, 0}); // while its player is here
    EXPECT_EQ(refused(3), kSeatInUse);
    say(3, msg::Rejoin{"0123456789abcdef0123456789abcdef", 0});
    EXPECT_EQ(refused(3), "no seat to come back to");

    s.disconnected(2);
    s.flush();
    say(3, msg::Rejoin{token, 3}); // claims more than the seat was sent
    EXPECT_EQ(refused(3), "the room went on without you");
    s.connected(5);
    say(5, msg::Hello{"eu", "1.0"});
    say(5, msg::Rejoin{token, 0}); // given up already
    EXPECT_EQ(refused(5), "no seat to come back to");

    // A seat that is claimed gets a new token; the old one is stale.
    say(4, msg::JoinOrCreate{"r", {}, {}});
    ASSERT_NE(joined(4), nullptr);
    const std::string four = joined(4)->token;
    s.disconnected(4);
    s.connected(6);
    say(6, msg::Hello{"eu", "1.0"});
    say(6, msg::Rejoin{four, 0});
    const auto* back = joined(6);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->actor, 3);
    const std::string newest = back->token;
    EXPECT_NE(newest, four);
    s.disconnected(6);
    s.connected(7);
    say(7, msg::Hello{"eu", "1.0"});
    say(7, msg::Rejoin{four, 0});
    EXPECT_EQ(refused(7), "no seat to come back to");
    EXPECT_FALSE(s.log().contains(four)); // tokens are never written in full
    EXPECT_FALSE(s.log().contains(token));

    // Past the grace time the seat is gone and its newest token with it.
    s.tick(100);
    say(7, msg::Rejoin{newest, 0});
    EXPECT_EQ(refused(7), "no seat to come back to");
}
