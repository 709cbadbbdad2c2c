// The compact wire: values and record texts come back within the quantisation step, a delta
// carries only what changed, every bad body is refused with a reason; the room server batches
// what goes to one peer and passes bodies through; a record streamed over a lossy link, and to a
// late joiner, is read whole whatever was missed.
#include "platform/net/compact.h"
#include "platform/net/message.h"
#include "platform/net/room_server.h"
#include "tests/net/peers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>

using namespace plat;

namespace {

std::vector<uint8_t> full(const Args& values) {
    std::vector<uint8_t> out;
    compact::put_values(values, out);
    return out;
}

Args back(const std::vector<uint8_t>& body) {
    Args out;
    std::string error;
    EXPECT_TRUE(compact::get_values(body, out, &error)) << error;
    return out;
}

compact::Flat flat(const Args& values) {
    compact::Flat f;
    compact::flatten(values, f);
    return f;
}

// Streams a record text whose numbers change every time; a reader keeps every text it read.
class net_record : public Component, public NetStreamed {
public:
    int n = 0;
    std::vector<std::string> got;
    void on_stream(NetStream& s) override {
        if (s.writing()) {
            ++n;
            char text[160];
            std::snprintf(text, sizeof text,
                          R"({"n":%d,"pos":{"x":%.4f,"y":0,"z":-2.5},"ok":%s,"name":"Ann"})", n, 0.123 * n,
                          n % 2 ? "true" : "false");
            s.write(std::string(text));
            return;
        }
        std::string t;
        if (s.read(t)) got.push_back(t);
    }
};
PLAT_COMPONENT(net_record)

// What one of net_record's texts reads as on a peer: every number within half a step.
std::string as_read(int n) {
    char text[160];
    const double x = std::round(0.123 * n * 100) / 100;
    std::snprintf(text, sizeof text, R"({"n":%d,"pos":{"x":%g,"y":0,"z":-2.5},"ok":%s,"name":"Ann"})", n, x,
                  n % 2 ? "true" : "false");
    return text;
}

} // namespace

TEST(Compact, ValuesComeBackExactAndRecordTextsWithinTheStep) {
    struct Case {
        Args in, out;
    } cases[] = {
        {{}, {}},
        {{INT32_MIN, INT32_MAX, 0, 0.1f, -1e-30f, true, false, Vec3(1.5f, -2, 1e20f)},
         {INT32_MIN, INT32_MAX, 0, 0.1f, -1e-30f, true, false, Vec3(1.5f, -2, 1e20f)}},
        {{std::string(""), std::string("{not a record"), std::string("[1,2"), std::string("\x01{")},
         {std::string(""), std::string("{not a record"), std::string("[1,2"), std::string("\x01{")}},
        // Numbers in hundredths, integers exact, the rest as written.
        {{std::string(R"({"x":1.2345,"n":-7,"h":87.5,"s":"a\"b","t":true,"f":false,"z":null,"e":2.5e-3})")},
         {std::string(R"({"x":1.23,"n":-7,"h":87.5,"s":"a\"b","t":true,"f":false,"z":null,"e":0})")}},
        {{std::string(R"([{"big":3.4028235e+38,"id":123456789012345},-0.004,[],{}, "k" ])")},
         {std::string(R"([{"big":3.4028235e+38,"id":123456789012345},0,[],{}, "k" ])")}},
    };
    for (const Case& c : cases) EXPECT_EQ(back(full(c.in)), c.out);
    // Every number of a record within half a step of what was written.
    for (double x : {0.0, 0.004999, -0.005001, 12.345678, -99999.994, 1e12}) {
        char text[64];
        std::snprintf(text, sizeof text, R"({"x":%.9g})", x);
        const std::string read = std::get<std::string>(back(full({std::string(text)}))[0]);
        EXPECT_LE(std::fabs(std::stod(read.substr(5)) - x), compact::kStep / 2 + 1e-9)
            << text << " -> " << read;
    }
}

TEST(Compact, ADeltaCarriesOnlyWhatChanged) {
    auto record = [](double x, bool ok, const char* name) {
        char text[128];
        std::snprintf(text, sizeof text, R"({"name":"%s","pos":{"x":%g,"y":1,"z":2},"ok":%s,"kills":3})",
                      name, x, ok ? "true" : "false");
        return Args{std::string(text), 7};
    };
    const compact::Flat base = flat(record(1.5, true, "Ann"));
    ASSERT_EQ(base.kinds, "SIIIBII"); // name, x y z, ok, kills, then the int
    struct Case {
        const char* what;
        Args now;
        size_t bytes; // the mask is one byte
    } cases[] = {
        {"nothing", record(1.5, true, "Ann"), 1},           {"a flag flipped", record(1.5, false, "Ann"), 1},
        {"a step further", record(1.51, true, "Ann"), 2},   {"a metre further", record(2.5, true, "Ann"), 3},
        {"a new name", record(1.5, true, "Bo"), 1 + 1 + 2},
    };
    for (const Case& c : cases) {
        const compact::Flat now = flat(c.now);
        std::vector<uint8_t> delta;
        compact::put_delta(now, base, delta);
        EXPECT_EQ(delta.size(), c.bytes) << c.what;
        compact::Flat got;
        Args values;
        std::string error;
        ASSERT_TRUE(compact::get_delta(delta, base, got, &error)) << c.what << ": " << error;
        ASSERT_TRUE(compact::unflatten(got, values, &error)) << c.what << ": " << error;
        EXPECT_EQ(values, back(full(c.now))) << c.what;
    }
}

TEST(Compact, BadBodiesAreRefusedWithAReason) {
    const uint32_t nan = std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN());
    const compact::Flat base = flat({1, true, std::string("x")}); // kinds IBS
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        bool delta;
        const char* reason;
    } cases[] = {
        {"nothing", {}, false, "ends early"},
        {"a shape longer than the body", {5, 'i'}, false, "ends early"},
        {"an unknown kind", {1, 'x', 0}, false, "unknown kind"},
        {"a text's shape past its end", {3, 'j', 9, '{'}, false, "shape ends early"},
        {"more leaves than bytes", {3, 'i', 'i', 'i', 0}, false, "more leaves"},
        {"an int out of range", {1, 'i', 0xfe, 0xff, 0xff, 0xff, 0x1f}, false, "int out of range"},
        {"a float that is not a number",
         {1, 'f', static_cast<uint8_t>(nan), static_cast<uint8_t>(nan >> 8), static_cast<uint8_t>(nan >> 16),
          static_cast<uint8_t>(nan >> 24)},
         false,
         "not finite"},
        {"a flag of 2", {1, 'b', 2}, false, "neither 0 nor 1"},
        {"bytes after the end", {1, 'i', 0, 0}, false, "after the end"},
        {"a varint written long", {1, 'i', 0x80, 0x00}, false, "ends early"},
        {"a delta without its mask", {}, true, "ends early"},
        {"a mask past the last leaf", {0x08}, true, "past the last"},
        {"a changed number that is not there", {0x01}, true, "ends early"},
        {"a changed string cut off", {0x04, 5, 'a'}, true, "ends early"},
        {"a delta with bytes after it", {0x00, 1}, true, "after the end"},
    };
    for (const Case& c : cases) {
        std::string error;
        bool ok = false;
        if (c.delta) {
            compact::Flat got;
            ok = compact::get_delta(c.body, base, got, &error);
        } else {
            Args out;
            ok = compact::get_values(c.body, out, &error);
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(Batches, ABatchReadsIntoItsMessagesOrIsRefusedWhole) {
    const std::vector<uint8_t> a = encode(msg::PlayerJoined{2}), b = encode(msg::Welcome{});
    std::vector<uint8_t> both;
    batch_add(both, a);
    batch_add(both, b);
    std::vector<std::span<const uint8_t>> out;
    ASSERT_TRUE(unbatch(both, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(std::equal(out[0].begin(), out[0].end(), a.begin(), a.end()));
    EXPECT_TRUE(std::equal(out[1].begin(), out[1].end(), b.begin(), b.end()));
    std::vector<uint8_t> nested;
    batch_add(nested, both);
    std::vector<uint8_t> cut = both;
    cut.pop_back();
    std::vector<uint8_t> zero = {kBatchType, 0};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {kBatchType}, "empty batch"},
        {"nested", nested, "inside a batch"},
        {"cut off", cut, "longer than the batch"},
        {"a message of nothing", zero, "longer than the batch"},
    };
    for (const Case& c : cases) {
        out.clear();
        std::string error;
        EXPECT_FALSE(unbatch(c.bytes, out, &error)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // A batch is never read as one message.
    std::string error;
    EXPECT_FALSE(decode(both, &error));
}

namespace {
struct Server : ServerRoom {
    // What peer 2 got, as messages, each batch read out.
    std::vector<std::vector<Message>> to_b() const {
        std::vector<std::vector<Message>> out;
        for (const Sent& s : sent) {
            if (s.to != 2) continue;
            std::vector<std::span<const uint8_t>> ms;
            EXPECT_TRUE(unbatch(s.bytes, ms));
            out.emplace_back();
            for (auto m : ms) out.back().push_back(*decode(m));
        }
        return out;
    }
};
msg::Call note(const std::string& text) {
    return msg::Call{0, 1, "note", RpcTarget::others, false, {text}};
}
} // namespace

TEST(Batches, MessagesEitherSideOfAOneByteLengthReadBackFromABatch) {
    for (size_t size : {1u, 127u, 128u, 300u, 16383u, 16384u}) {
        const std::vector<uint8_t> a(size, 7), b = encode(msg::Welcome{});
        std::vector<uint8_t> batch;
        batch_add(batch, a);
        batch_add(batch, b);
        std::vector<std::span<const uint8_t>> out;
        ASSERT_TRUE(unbatch(batch, out)) << size;
        ASSERT_EQ(out.size(), 2u) << size;
        EXPECT_TRUE(std::equal(out[0].begin(), out[0].end(), a.begin(), a.end())) << size;
        EXPECT_TRUE(std::equal(out[1].begin(), out[1].end(), b.begin(), b.end())) << size;
    }
}

TEST(Batches, ARelayedCallIsTheCallAsSentWithTheSenderTheRoomSaw) {
    Server s;
    msg::Call forged{7, 1, "note", RpcTarget::others, false, {std::string("hi"), 3, 2.5f, true}};
    s.say(1, forged);
    s.server.flush();
    ASSERT_EQ(s.sent.size(), 1u);
    EXPECT_EQ(s.sent[0].to, 2u);
    forged.sender = 1;
    EXPECT_EQ(s.sent[0].bytes, encode(forged));
}

TEST(Batches, TheServerGathersWhatGoesToAPeerUntilItsFrameEnds) {
    Server s;
    for (const char* t : {"one", "two", "three"}) s.say(1, note(t));
    EXPECT_TRUE(s.sent.empty());
    s.server.flush();
    auto got = s.to_b();
    ASSERT_EQ(got.size(), 1u); // one batch
    ASSERT_EQ(got[0].size(), 3u);
    EXPECT_EQ(std::get<msg::Call>(got[0][2]).args, Args{std::string("three")});
    EXPECT_EQ(std::get<msg::Call>(got[0][2]).sender, 1);

    // One message alone goes as itself; a change of delivery starts a batch; a batch stays
    // within a datagram's size.
    s.sent.clear();
    s.say(1, note("alone"));
    s.server.flush();
    ASSERT_EQ(s.sent.size(), 1u);
    EXPECT_EQ(s.sent[0].bytes[0], msg::Call::type);
    s.sent.clear();
    s.say(1, note("before"));
    s.say(1, msg::Streams{0, {{1, 1, {5}}}});
    s.say(1, note("after"));
    for (int i = 0; i < 12; ++i) s.say(1, note(std::string(300, 'x')));
    s.server.flush();
    got = s.to_b();
    ASSERT_GE(s.sent.size(), 6u);
    EXPECT_EQ(got[0].size(), 1u);
    EXPECT_FALSE(s.sent[1].reliable);
    EXPECT_TRUE(std::holds_alternative<msg::Streams>(got[1][0]));
    size_t calls = 0;
    for (size_t i = 0; i < s.sent.size(); ++i) {
        EXPECT_LE(s.sent[i].bytes.size(), kBatchBytes) << i;
        for (const Message& m : got[i]) calls += std::holds_alternative<msg::Call>(m);
    }
    EXPECT_EQ(calls, 14u);
}

TEST(Batches, TheServerReadsOnlyHeadsAndPassesBodiesThrough) {
    Server s;
    // A body the server could not read itself: it is the receivers' to judge.
    msg::Streams streams{0, {{1, 4, {}, 9, {0xde, 0xad}}, {300001, 1, {}, 9, {0xbe}}}};
    msg::Call call{0, 1, "note", RpcTarget::others, false, {}, 3, {0xff, 0xfe}};
    s.say(1, streams);
    s.say(1, call);
    s.server.flush();
    const auto got = s.to_b();
    ASSERT_EQ(got.size(), 2u);
    const auto& relayed = std::get<msg::Streams>(got[0][0]);
    EXPECT_EQ(relayed.sender, 1);
    ASSERT_EQ(relayed.entries.size(), 1u); // 300001 is no object of the sender
    EXPECT_EQ(relayed.entries[0].body, (std::vector<uint8_t>{0xde, 0xad}));
    EXPECT_TRUE(s.server.log().contains("streamed id 300001, which it does not own"));
    EXPECT_EQ(std::get<msg::Call>(got[1][0]).body, (std::vector<uint8_t>{0xff, 0xfe}));
    // A buffered call must stand alone: a later joiner has no base.
    call.buffered = true;
    s.say(1, call);
    EXPECT_TRUE(s.server.log().contains("sent buffered call note as a delta"));
    // A stream's full state only from the object's owner; a call's from anyone, as its own.
    s.sent.clear();
    s.say(2, msg::Bases{0, {{1, "", 1, true, {1, 'i', 2}}, {1, "note", 1, true, {1, 'i', 4}}}});
    s.server.flush();
    EXPECT_TRUE(s.server.log().contains("sent a full state for id 1, which it does not own"));
    ASSERT_EQ(s.sent.size(), 1u);
    const auto bases = std::get<msg::Bases>(*decode(s.sent[0].bytes));
    EXPECT_EQ(bases.sender, 2);
    ASSERT_EQ(bases.entries.size(), 1u);
    EXPECT_EQ(bases.entries[0].slot, "note");
}

TEST(Batches, AGameOfAnotherWireIsRefusedWithAReason) {
    Server s;
    s.server.connected(3);
    s.say(3, msg::Hello{"eu", "1.0", 1});
    s.say(3, msg::JoinOrCreate{"r", {}, {}});
    s.server.flush();
    ASSERT_FALSE(s.sent.empty());
    const auto refused = decode(s.sent[0].bytes);
    ASSERT_TRUE(refused && std::holds_alternative<msg::Refused>(*refused));
    EXPECT_EQ(std::get<msg::Refused>(*refused).reason, "this server speaks wire version 4, the game 1");
    EXPECT_TRUE(s.server.log().contains("said hello with wire version 1, not 4"));
    EXPECT_TRUE(s.server.log().contains("sent a message before hello"));
}

namespace {
struct Records : TwoPeers {
    void SetUp() override {
        for (World* w : {&a, &b}) {
            World::Building building(*w);
            w->find("manager")->add<net_record>();
        }
        join_all();
    }
    static net_record& record(World& w) { return *w.find("manager")->get<net_record>(); }
};
} // namespace

TEST_F(Records, ARecordReadsWholeOverALossyLinkWhateverWasMissed) {
    p.hub.set_loss(b, 0.3f);
    p.hub.set_delay(b, 40);
    p.step(60 * 5);
    const auto& got = record(b).got;
    ASSERT_GT(got.size(), 20u);
    EXPECT_LT(got.size(), 50u); // some were lost
    for (const std::string& text : got) {
        int n = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), R"({"n":%d)", &n), 1) << text;
        EXPECT_EQ(text, as_read(n));
    }
    EXPECT_FALSE(b.log().contains("dropped"));
}

TEST_F(Records, ALateJoinerReadsTheFirstStreamItGets) {
    // Halfway between two of the host's full states (one a second, the first at its first stream).
    p.step(60 * 3 + 30);
    World& c = p.add("c");
    {
        World::Building building(c);
        c.find("manager")->add<net_record>();
    }
    p.join(c);
    p.step(7); // one stream at least
    // Far from the host's next full state, yet the first stream reads.
    const auto& got = record(c).got;
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), as_read(record(a).n));
    EXPECT_FALSE(c.log().contains("dropped"));
}
