// The wire form of messages: what is written is read back whole, and bytes from another
// machine that do not make a message are refused with a reason, never half-read.
#include "platform/net/message.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

using namespace plat;

namespace {

std::vector<Message> samples() {
    return {
        msg::Hello{"eu", "1.0"},
        msg::JoinLobby{},
        msg::JoinOrCreate{"Game 1", RoomOptions{false, true, 16}, RoomProps{{"s", "0"}, {"mode", "waves"}}},
        msg::LeaveRoom{},
        msg::Welcome{},
        msg::LobbyJoined{{RoomInfo{"Game 1", 3, 0, true}, RoomInfo{"Game 2", 16, 16, false}}},
        msg::RoomList{{}},
        msg::JoinedRoom{"Game 1", 3, 1, {1, 2, 3}, RoomOptions{}, RoomProps{{"s", "2"}}, "5eed"},
        msg::JoinFailed{"the room Game 1 is full"},
        msg::LeftRoom{},
        msg::PlayerJoined{4},
        msg::PlayerLeft{2},
        msg::HostChanged{3},
        msg::Call{2, 1, "dmg", RpcTarget::host, false, {7, 12.5f, 200001}},
        msg::Call{
            3, 300002, "makebullet", RpcTarget::others, true, {Vec3(1, -2, 3.5f), true, std::string("")}},
        msg::Create{1, 100001, "ai/Zombie", Vec3(4, 0, -9), Quat(0, 0.7071f, 0, 0.7071f), true, 3},
        msg::Destroy{2, 100001},
        msg::Streams{2, {{1, 41, {3, std::string("Game Starting in 5")}}, {200001, 9, {}}}},
        msg::KeptCall{1, msg::Call{1, 7, "update_itempoints", RpcTarget::others, true, {std::string("{}")}}},
        msg::CreateRoom{"Game 2", RoomOptions{}, RoomProps{{"s", "1"}}, true, false},
        msg::CreateRoom{"r", RoomOptions{true, false, 4}, {}, false, true},
        msg::Redirect{"10.0.0.2:40441"},
        msg::RoomReplayed{},
    };
}

// The bad-byte cases patch this call at fixed offsets, so its shape is part of them: the name must
// stay six letters long, and the float must stay the first argument for the not-a-number patch to
// land in it.
std::vector<uint8_t> call_bytes() {
    return encode(msg::Call{0, 5, "getdmg", RpcTarget::all, false, {5.0f, 1}});
}

} // namespace

TEST(Wire, EveryMessageReadsBackAsWritten) {
    for (const Message& m : samples()) {
        const std::vector<uint8_t> bytes = encode(m);
        std::string error;
        std::optional<Message> back = decode(bytes, &error);
        ASSERT_TRUE(back) << message_name(m) << ": " << error;
        // Equal bytes after a second trip: every field survived.
        EXPECT_EQ(encode(*back), bytes) << message_name(m);
        EXPECT_EQ(back->index(), m.index());
    }
    // A mistake that encode and decode share could still give equal bytes, so one call is also
    // compared by its values. std::get throws if sample 13 is no longer a Call.
    const auto call = std::get<msg::Call>(*decode(encode(samples()[13])));
    EXPECT_EQ(call.name, "dmg");
    EXPECT_EQ(call.target, RpcTarget::host);
    EXPECT_EQ(call.args, (Args{7, 12.5f, 200001}));
}

// Runs each ordered pair of samples, a message over itself included, through the decode overload
// that fills an existing Message. Anything left from the first would show up in the bytes of the
// second.
TEST(Wire, AMessageReadOverAnotherKeepsNothingOfIt) {
    // Receivers read each message over the last of its kind, to keep its storage.
    const std::vector<Message> all = samples();
    for (const Message& first : all)
        for (const Message& second : all) {
            // Fresh for each pair, so a leftover can only come from the first message of that
            // pair.
            Message into;
            ASSERT_TRUE(decode(encode(first), into));
            ASSERT_TRUE(decode(encode(second), into));
            EXPECT_EQ(encode(into), encode(second))
                << message_name(first) << " then " << message_name(second);
        }
    // Shorter after longer, a string over an int, and a half-read one before a good one.
    Message into;
    ASSERT_TRUE(decode(
        encode(msg::Call{1, 2, "longer name", RpcTarget::all, true, {1, 2.0f, std::string("x")}}), into));
    std::vector<uint8_t> broken =
        encode(msg::Call{1, 2, "n", RpcTarget::all, false, {std::string("abc"), 4}});
    // Without its last byte the message breaks off inside the final argument, after the name and
    // the string before it. What the failed read leaves in the target is not checked, only that
    // the next good read is whole.
    broken.pop_back();
    EXPECT_FALSE(decode(broken, into));
    const msg::Call good{1, 2, "n", RpcTarget::others, false, {std::string("abc")}};
    ASSERT_TRUE(decode(encode(good), into));
    EXPECT_EQ(encode(into), encode(good));
}

TEST(Wire, BadBytesAreRefusedWithAReason) {
    const std::vector<uint8_t> good = call_bytes();
    auto with = [&](size_t at, std::vector<uint8_t> patch) {
        std::vector<uint8_t> b = good;
        std::copy(patch.begin(), patch.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    // Layout: type, sender(4), id(4), name length(4) "getdmg"(6), target, buffered, base(1), then
    // the values: shape length(1) "fi", the float(4), the int.
    const size_t target_at = 1 + 4 + 4 + 4 + 6;
    const size_t shape_at = target_at + 2 + 1;
    const size_t first_value = shape_at + 1 + 2;
    const uint32_t nan = std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"nothing", {}, "ends early"},
        {"an unknown type", {99}, "unknown message type 99"},
        {"a cut-off name", std::vector<uint8_t>(good.begin(), good.begin() + 12), "ends early"},
        {"a name longer than the message", with(9, {0xff, 0xff, 0xff, 0x7f}), "longer than the limit"},
        {"a target out of range", with(target_at, {7}), "unknown call target"},
        {"a target one past the three", with(target_at, {3}), "unknown call target"},
        {"a flag of 2", with(target_at + 1, {2}), "neither 0 nor 1"},
        {"a shape longer than the values", with(shape_at, {0x7f}), "ends early"},
        {"an unknown value kind", with(shape_at + 1, {'x'}), "unknown kind"},
        {"a base written long", with(target_at + 2, {0x80, 0x00}), "varint"},
        {"a float that is not a number",
         with(first_value, {static_cast<uint8_t>(nan), static_cast<uint8_t>(nan >> 8),
                            static_cast<uint8_t>(nan >> 16), static_cast<uint8_t>(nan >> 24)}),
         "not finite"},
        {"bytes after the end",
         [&] {
             auto b = good;
             b.push_back(0);
             return b;
         }(),
         "after the end"},
        {"a negative player limit",
         [] {
             auto b = encode(msg::JoinOrCreate{"r", RoomOptions{true, true, 0}, {}});
             std::memset(b.data() + 1 + 4 + 1 + 2, 0xff, 4);
             return b;
         }(),
         "negative player limit"},
    };
    EXPECT_TRUE(decode(with(target_at, {2}))); // the host, the last of the three
    std::vector<uint8_t> huge = good;
    huge.resize(kMaxMessage + 1);
    std::string error;
    EXPECT_FALSE(decode(huge, &error));
    EXPECT_NE(error.find("longer than the limit"), std::string::npos) << error;
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(decode(c.bytes, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(Wire, NoPrefixOrScrambledCopyOfAMessageCrashesTheReader) {
    std::mt19937 rng(3);
    for (const Message& m : samples()) {
        const std::vector<uint8_t> bytes = encode(m);
        // A hello cut before its wire version is a whole hello of wire 1, refused by the server.
        const size_t whole = std::holds_alternative<msg::Hello>(m) ? bytes.size() - 1 : SIZE_MAX;
        for (size_t n = 0; n < bytes.size(); ++n)
            if (n != whole) {
                EXPECT_FALSE(decode(std::span(bytes.data(), n))) << message_name(m) << " cut at " << n;
            }
        for (int i = 0; i < 200; ++i) {
            std::vector<uint8_t> b = bytes;
            b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            if (auto back = decode(b)) {
                EXPECT_EQ(encode(*back), b); // whatever reads, reads whole
            }
        }
    }
}
