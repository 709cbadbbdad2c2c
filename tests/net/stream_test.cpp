// State streams: written by the owner at the stream rate, read by everyone else in order; the
// level object's stream follows the host. And the hub's delay and loss, repeatable by seed.
#include "platform/net/message.h"
#include "tests/net/peers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plat;

// Streams `strings` strings of `length` bytes; a reader keeps the lengths of what it read.
class net_banner : public Component, public NetStreamed {
public:
    size_t strings = 1, length = 0;
    std::vector<size_t> got;
    void on_stream(NetStream& s) override {
        if (s.writing()) {
            for (size_t i = 0; i < strings; ++i) s.write(std::string(length, 'b'));
            return;
        }
        std::string t;
        while (s.read(t)) got.push_back(t.size());
    }
};
PLAT_COMPONENT(net_banner)

// At the "joined" reaction, what this peer had read of every object's stream.
class net_join_watch : public Component, public NetListener {
public:
    std::vector<std::string> at_join;
    void on_joined_room() override {
        for (SceneObject* o : world().roots())
            if (const net_counter* c = o->get<net_counter>())
                for (size_t i = 0; i < c->got.size(); ++i)
                    at_join.push_back(o->name + (c->got[i] > 3 ? ":late" : ":early") + "@" +
                                      std::to_string(c->from[i]));
    }
};
PLAT_COMPONENT(net_join_watch)

namespace {
struct Streams : ThreePeers {
    void SetUp() override { join_all(); }
    static net_counter* hero_counter(World& w) {
        for (SceneObject* o : w.roots())
            if (o->name == "hero(Clone)") return o->get<net_counter>();
        return nullptr;
    }
};

std::vector<int> one_to(int n) {
    std::vector<int> v;
    for (int i = 1; i <= n; ++i) v.push_back(i);
    return v;
}
} // namespace

TEST_F(Streams, TheOwnerWritesAtTheRateAndTheOthersReadInOrder) {
    SceneObject* hero = Peers::net(b).instantiate("hero", {}, {});
    hero->get<net_counter>()->rot = Quat::euler(0, 45, 0);
    p.step(); // the others create their copies
    ASSERT_NE(hero_counter(a), nullptr);
    ASSERT_NE(hero_counter(c), nullptr);
    const size_t before_a = hero_counter(a)->got.size(), before_c = hero_counter(c)->got.size();
    p.step(60);
    for (World* w : {&a, &c}) {
        net_counter* copy = hero_counter(*w);
        // One second at 10 per second.
        EXPECT_EQ(copy->got.size(), (w == &a ? before_a : before_c) + 10) << w->name();
        EXPECT_EQ(copy->got, one_to(static_cast<int>(copy->got.size())));
        EXPECT_EQ(copy->from, std::vector<int>(copy->got.size(), 2));
        EXPECT_EQ(copy->rot, Quat::euler(0, 45, 0));
    }
    EXPECT_TRUE(hero->get<net_counter>()->got.empty()); // the owner never reads

    Peers::net(b).set_stream_rate(20);
    const size_t at_ten = hero_counter(a)->got.size();
    p.step(60);
    EXPECT_EQ(hero_counter(a)->got.size(), at_ten + 20);
}

TEST_F(Streams, TheLevelObjectsStreamIsWrittenByWhoeverIsHost) {
    for (World* w : {&a, &b, &c}) w->find("manager")->add<net_counter>();
    auto counter = [](World& w) { return w.find("manager")->get<net_counter>(); };
    p.step(12);
    EXPECT_EQ(counter(c)->from, std::vector<int>(2, 1));
    EXPECT_TRUE(counter(a)->got.empty());

    Peers::net(a).disconnect();
    p.step(12);
    // c now reads b's stream, numbered from b's own start.
    EXPECT_EQ(counter(c)->from, (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(counter(c)->got, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_TRUE(counter(b)->got.size() == 2u);
}

TEST_F(Streams, AJoinerHasEachObjectsLastStreamBeforeItsJoinedReaction) {
    for (World* w : {&a, &b, &c}) w->find("manager")->add<net_counter>();
    Peers::net(b).instantiate("hero", {}, {});
    SceneObject* gone = Peers::net(c).instantiate("hero", {}, {});
    p.step(30);
    Peers::net(c).destroy(gone); // its last stream goes with it
    p.step(6);
    World& d = p.add("d");
    d.find("manager")->add<net_counter>();
    net_join_watch& watch = d.find("manager")->add<net_join_watch>();
    p.join(d);
    // One stream each, the last its owner wrote (more than three went out in the half second).
    EXPECT_EQ(watch.at_join, (std::vector<std::string>{"manager:late@1", "hero(Clone):late@2"}));
    EXPECT_FALSE(d.log().contains("unknown identity"));
}

TEST_F(Streams, StreamsFromAnyoneButTheOwnerAreDropped) {
    Peers::net(b).instantiate("hero", {}, {});
    p.step();
    const int id = 2 * kIdsPerActor + 1;
    // The room refuses it from a peer that does not own it...
    p.hub.inject_from(c, encode(msg::Streams{0, {{id, 1, {-7}}}}));
    EXPECT_TRUE(p.hub.log().contains("streamed id 200001, which it does not own"));
    // ...and so does a peer, should such a stream reach it.
    p.hub.inject_to(a, encode(msg::Streams{3, {{id, 1, {-7}}, {1, 1, {-7}}}}));
    // A stream of the wrong shape is read as far as it fits.
    p.hub.inject_to(c, encode(msg::Streams{2, {{id, 1000, {std::string("seven")}}}}));
    p.step();
    EXPECT_TRUE(a.log().contains("stream of hero(Clone) from actor 3, who does not own it: dropped"));
    EXPECT_TRUE(a.log().contains("stream of manager from actor 3, who does not own it: dropped"));
    EXPECT_TRUE(
        c.log().contains("the stream of hero(Clone) from actor 2 has a string as value 1, read as int"));
    for (World* w : {&a, &c}) {
        const auto& got = hero_counter(*w)->got;
        EXPECT_EQ(std::count(got.begin(), got.end(), -7), 0) << w->name();
    }
}

TEST_F(Streams, ALargeStreamIsSentAloneAndAnOversizedValueCostsOnlyItsOwnObject) {
    // Two level objects of the host, each streaming 3 MB: one message cannot hold both.
    for (World* w : {&a, &b, &c}) {
        World::Building building(*w);
        w->find("manager")->add<net_banner>();
        SceneObject& board = w->create("board");
        board.add<NetIdentity>().id = 2;
        board.add<net_banner>();
    }
    for (const char* o : {"manager", "board"}) {
        auto* banner = a.find(o)->get<net_banner>();
        banner->strings = 3;
        banner->length = kMaxString;
    }
    p.step(7);
    for (const char* o : {"manager", "board"}) EXPECT_FALSE(b.find(o)->get<net_banner>()->got.empty()) << o;

    // Now the manager's one value is over the limit: the board's stream still goes.
    auto* manager = a.find("manager")->get<net_banner>();
    manager->strings = 1;
    manager->length = kMaxString + 1;
    const size_t manager_had = b.find("manager")->get<net_banner>()->got.size();
    const size_t board_had = b.find("board")->get<net_banner>()->got.size();
    p.step(7);
    EXPECT_TRUE(a.log().contains("the stream of manager has a string longer than the limit: not sent"));
    EXPECT_EQ(b.find("manager")->get<net_banner>()->got.size(), manager_had);
    EXPECT_GT(b.find("board")->get<net_banner>()->got.size(), board_had);
    EXPECT_FALSE(p.hub.log().contains("bad message"));
}

TEST(HubLinks, DelayHoldsMessagesBackOnTheWorldsOwnClock) {
    Peers p;
    auto [a, b] = p.joined("a", "b");
    p.hub.set_delay(b, 50); // 50 ms each way on b's link
    EXPECT_EQ(Peers::net(b).rtt_ms(), 100);
    Peers::manager(a).rpc("note", RpcTarget::others, {std::string("late")});
    int frames = 0;
    while (Peers::probe(b).only("note").empty() && frames < 20) {
        p.step(1, 0.01f);
        ++frames;
    }
    EXPECT_EQ(frames, 5);
    // Due exactly at a frame's time (four steps of 1/64 s from a round second), it arrives in that
    // frame.
    for (World* w : {&a, &b}) w->clock().unscaled_time = 1;
    p.hub.set_delay(b, 62.5f);
    Peers::probe(b).seen.clear();
    Peers::manager(a).rpc("note", RpcTarget::others, {std::string("on time")});
    for (frames = 0; Peers::probe(b).only("note").empty() && frames < 20; ++frames) p.step(1, 1.0f / 64);
    EXPECT_EQ(frames, 4);
}

TEST(HubLinks, LossDropsStreamsButNotCallsAndRepeatsUnderTheSameSeed) {
    auto run = [](uint64_t seed) {
        Peers p(seed);
        World& a = p.add("a");
        World& b = p.add("b");
        p.join(a);
        p.join(b);
        p.hub.set_loss(b, 0.4f);
        p.hub.set_delay(b, 20);
        Peers::net(a).instantiate("hero", {}, {});
        for (int i = 0; i < 20; ++i) {
            Peers::manager(a).rpc("note", RpcTarget::others, {std::to_string(i)});
            p.step(6);
        }
        p.step(30);
        std::vector<std::string> notes = Peers::probe(b).only("note");
        std::vector<int> got;
        for (SceneObject* o : b.roots())
            if (o->name == "hero(Clone)") got = o->get<net_counter>()->got;
        return std::make_pair(notes, got);
    };
    const auto [notes, got] = run(11);
    std::vector<std::string> sent;
    for (int i = 0; i < 20; ++i) sent.push_back("note:" + std::to_string(i) + "@1");
    EXPECT_EQ(notes, sent); // every call, in order
    EXPECT_GT(got.size(), 5u);
    EXPECT_LT(got.size(), 20u);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(run(11).second, got);
    EXPECT_NE(run(12).second, got);
}

TEST_F(Streams, AnEntryWhoseNumberWasReadAlreadyIsNotReadAgain) {
    Peers::net(b).instantiate("hero", {}, {});
    p.step();
    const int id = 2 * kIdsPerActor + 1;
    auto entry = [&](uint32_t seq, int v) {
        return encode(msg::Streams{2, {{id, seq, {v, 0.0f, 0.0f, 0.0f, 1.0f}}}});
    };
    p.hub.inject_to(a, entry(5000, -7));
    p.hub.inject_to(a, entry(5000, -8)); // the same number again
    p.hub.inject_to(a, entry(4999, -9)); // an older one
    p.hub.inject_to(a, entry(5001, -10));
    p.step();
    std::vector<int> negative;
    for (const int v : hero_counter(a)->got)
        if (v < 0) negative.push_back(v);
    EXPECT_EQ(negative, (std::vector<int>{-7, -10}));
}
