// Streams go unreliably beside the reliable creations and destructions, so on a lossy network
// a peer's stream may reach the room server, or another peer, before its object's creation or
// after its destruction. Such a stream is dropped without counting against the peer, and without
// a line on the other peers; a stream of another actor's object still counts and is told.
#include "platform/net/message.h"
#include "platform/net/room_server.h"
#include "tests/net/peers.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

struct Room : ServerRoom {
    std::map<RoomServer::PeerId, int> faults;
    Room() {
        server.on_fault([this](RoomServer::PeerId p) { ++faults[p]; });
    }
    void stream(RoomServer::PeerId p, int id) {
        sent.clear();
        say(p, msg::Streams{0, {{id, ++seq, {}, 0, {}}}});
        server.flush();
    }
    // Streams relayed to peer `p` by the last stream().
    int streams_to(RoomServer::PeerId p) const {
        int n = 0;
        for (const auto& [to, bytes, reliable] : sent) {
            if (to != p) continue;
            std::vector<std::span<const uint8_t>> ms;
            if (!unbatch(bytes, ms)) ms = {bytes};
            for (auto m : ms) {
                auto d = decode(m);
                n += d && std::holds_alternative<msg::Streams>(*d);
            }
        }
        return n;
    }
    uint32_t seq = 0;
};

TEST(StreamOrder, AStreamBesideItsCreationOrDestructionIsDroppedWithoutAFault) {
    Room r;
    const int mine = kIdsPerActor + 1; // actor 1's first object
    r.stream(1, mine);                 // its creation was lost and is sent again
    EXPECT_EQ(r.streams_to(2), 0);
    EXPECT_EQ(r.faults[1], 0);
    EXPECT_FALSE(r.server.log().contains("which it does not own"));

    r.say(1, msg::Create{0, mine, "player", {}, {}, false, 0});
    r.stream(1, mine);
    EXPECT_EQ(r.streams_to(2), 1);

    r.say(1, msg::Destroy{0, mine});
    r.stream(1, mine); // was on its way when the destruction overtook it
    EXPECT_EQ(r.streams_to(2), 0);
    // A full state of the stream crosses the destruction in the same way, when the host destroys it.
    r.say(1, msg::Bases{0, {{mine, "", 2, true, {1, 'i', 2}}}});
    EXPECT_EQ(r.faults[1], 0);
    EXPECT_FALSE(r.server.log().contains("which it does not own"));
    r.say(1, msg::Bases{0, {{2 * kIdsPerActor + 1, "", 2, true, {1, 'i', 2}}}});
    EXPECT_EQ(r.faults[1], 1);
}

TEST(StreamOrder, AStreamOfWhatThePeerDoesNotOwnIsStillAFault) {
    Room r;
    const int ones = kIdsPerActor + 1, twos = 2 * kIdsPerActor + 1;
    r.say(1, msg::Create{0, ones, "player", {}, {}, false, 0});
    struct Case {
        RoomServer::PeerId from;
        int id;
        const char* why;
    };
    for (const Case& c :
         {Case{2, ones, "another's object"}, Case{2, ones + 1, "in another's range, unknown"},
          Case{1, twos, "in another's range, unknown"}, Case{2, 7, "a level object, not host"}}) {
        const int before = r.faults[c.from];
        r.stream(c.from, c.id);
        EXPECT_EQ(r.faults[c.from], before + 1) << c.why;
        EXPECT_TRUE(
            r.server.log().contains("streamed id " + std::to_string(c.id) + ", which it does not own"))
            << c.why;
        EXPECT_EQ(r.streams_to(1) + r.streams_to(2), 0) << c.why;
    }
}

TEST(StreamOrder, APeerTellsOnlyOfAStreamForAnUnknownObjectOfAnotherActor) {
    Peers p;
    plat::World& a = p.add("a");
    plat::World& b = p.add("b");
    p.join(a);
    p.join(b);
    const int sender = Peers::net(a).actor();
    const int other = Peers::net(b).actor();
    auto stream_from_a = [&](int id) {
        p.hub.inject_to(b, encode(msg::Streams{sender, {{id, 1, {}, 0, {}}}}));
        p.step(2);
    };
    stream_from_a(sender * kIdsPerActor + 5); // its creation is still on its way
    EXPECT_FALSE(b.log().contains("for unknown identity"));
    for (int id : {other * kIdsPerActor + 5, 77}) stream_from_a(id);
    EXPECT_TRUE(b.log().contains("for unknown identity " + std::to_string(other * kIdsPerActor + 5)));
    EXPECT_TRUE(b.log().contains("for unknown identity 77"));
}

} // namespace
