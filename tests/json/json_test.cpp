// Records written as JSON text and read back.
#include "platform/json/json.h"

#include "platform/core/world.h"
#include "tests/support/record_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plat;
using fixture::every_kind;

TEST(JsonRecord, WritesTheExactTextAndReadsItBack) {
    World world;
    every_kind s = fixture::filled();
    SceneObject& gun = world.create("gun");
    // The references point at a live object here but come back empty below, and both records write
    // the same text. A reference's target is therefore not carried by the text.
    s.target = Ref<SceneObject>(&gun);
    s.targets[0] = Ref<SceneObject>(&gun);
    EXPECT_EQ(json::write(s), fixture::filled_text);
    // The string overload must replace what the caller's string holds, not append to it.
    std::string into = "what the string held before";
    json::write(s, into);
    EXPECT_EQ(into, fixture::filled_text);

    every_kind back;
    std::string error;
    ASSERT_TRUE(json::read(fixture::filled_text, back, &error)) << error;
    EXPECT_EQ(back.label, s.label);
    EXPECT_EQ(back.offset, s.offset);
    // Compared exactly, not within a tolerance: the text has to give back the very same float.
    EXPECT_EQ(back.range, 0.3f);
    EXPECT_TRUE(back.on);
    EXPECT_EQ(back.level, -7);
    EXPECT_EQ(back.lamp, fixture::mode::steady);
    EXPECT_EQ(back.steps, s.steps);
    EXPECT_EQ(back.flags, s.flags);
    EXPECT_EQ(back.mag.calibre, "9mm");
    ASSERT_EQ(back.belt.size(), 2u);
    EXPECT_EQ(back.belt[1].damage, 4);
    ASSERT_TRUE(back.spare);
    EXPECT_EQ(back.spare->damage, 0.25f);
    EXPECT_FALSE(back.empty);
    ASSERT_EQ(back.parts.size(), 2u);
    EXPECT_EQ(back.parts[0]->calibre, "7.62mm");
    // A null entry keeps its place in the list, so the entries after it would not shift.
    EXPECT_FALSE(back.parts[1]);
    EXPECT_FALSE(back.target);
    // The list of references keeps its length even though the references themselves are not
    // restored.
    EXPECT_EQ(back.targets.size(), 2u);
    EXPECT_EQ(back.paths, s.paths);
    EXPECT_EQ(back.turn, s.turn);
    EXPECT_EQ(back.tint, s.tint);
    EXPECT_EQ(back.icon, s.icon);
    EXPECT_EQ(back.clip, s.clip);
    EXPECT_EQ(json::write(back), fixture::filled_text);
}

TEST(JsonRecord, FloatsTakeTheShortestTextThatReadsBack) {
    struct one {
        float v = 0;
        void describe(Fields& f) { f("v", v); }
    };
    // The edges are covered too: negative zero, 2^24, after which floats skip whole numbers, the
    // largest finite float and the smallest positive one.
    const float cases[] = {0.1f, 1.0f / 3.0f, 100.0f, -0.0f, 16777216.0f, 3.4028235e38f, 1e-45f, 123.456f};
    for (float v : cases) {
        one o{v};
        const std::string text = json::write(o);
        one back;
        ASSERT_TRUE(json::read(text, back)) << text;
        EXPECT_EQ(back.v, v) << text;
        // -0.0 == 0.0 is true, so the comparison above would not notice a lost sign.
        EXPECT_EQ(std::signbit(back.v), std::signbit(v)) << text;
    }
    // 0.1f widened to double is 0.10000000149011612. The writer must find the shortest digits for
    // a float, not for a double.
    EXPECT_EQ(json::write(one{0.1f}), R"({"v":0.1})");
    EXPECT_EQ(json::write(one{100.0f}), R"({"v":100})");
    // Non-finite values never reach the text.
    EXPECT_EQ(json::write(one{std::nanf("")}), R"({"v":0})");
    // JSON has no infinity, so it becomes the largest finite float with its sign kept, while NaN,
    // which has no nearest value, becomes 0.
    EXPECT_EQ(json::write(one{std::numeric_limits<float>::infinity()}), R"({"v":3.4028235e+38})");
    EXPECT_EQ(json::write(one{-std::numeric_limits<float>::infinity()}), R"({"v":-3.4028235e+38})");
}

TEST(JsonRecord, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    struct named {
        std::string s;
        void describe(Fields& f) { f("s", s); }
    };
    // C3 A9 is a valid two-byte character and must pass unchanged. FF can never occur in UTF-8,
    // and E2 82 is a three-byte character cut short.
    named n{"caf\xC3\xA9 \xFF \xE2\x82"};
    const std::string text = json::write(n);
    // Every bad byte gets a replacement character (EF BF BD) of its own: one for FF, two for E2
    // 82.
    EXPECT_EQ(text, "{\"s\":\"caf\xC3\xA9 \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\"}");
    named back;
    // The reader rejects text that is not UTF-8, so without the replacement a record could be
    // written that cannot be read back.
    EXPECT_TRUE(json::read(text, back));
}

TEST(JsonRecord, ReadsMembersByNameAndKeepsDefaultsForMissingOnes) {
    every_kind s;
    ASSERT_TRUE(json::read(R"({"level":4,"unknown":{"deep":[1,2]},"label":"x","target":{"anything":1}})", s));
    EXPECT_EQ(s.level, 4);
    EXPECT_EQ(s.label, "x");
    EXPECT_EQ(s.range, 0);
    EXPECT_TRUE(s.steps.empty());
    // The record is replaced whole: what the text leaves out is back at its default.
    s.range = 9;
    ASSERT_TRUE(json::read(R"({"level":5})", s));
    EXPECT_EQ(s.range, 0);
    // Any order, any white space.
    ASSERT_TRUE(
        json::read(" {\"clip\" : \"c\",\n\"mag\":{\"calibre\":\"9mm\",\"ammo\":2},\t\"on\":true}\r\n", s));
    EXPECT_EQ(s.clip.name, "c");
    EXPECT_EQ(s.mag.ammo, 2);
    EXPECT_TRUE(s.on);
    // Nested exactly as deep as allowed (the record's own braces are the first level), in a member
    // nobody reads; one level more is refused. Behind a byte-order mark the text takes the other
    // parser, which counts the levels itself.
    for (const std::string start : {"", "\xEF\xBB\xBF"}) {
        const auto nested = [&](int levels) {
            const auto inner = static_cast<size_t>(levels - 1);
            return start + R"({"unknown":)" + std::string(inner, '[') + std::string(inner, ']') + "}";
        };
        EXPECT_TRUE(json::read(nested(json::max_depth), s)) << start.size();
        EXPECT_FALSE(json::read(nested(json::max_depth + 1), s)) << start.size();
    }
}

TEST(JsonRecord, TextsOutsideTheFastParsersReachStillReadAsJson) {
    every_kind s;
    // A byte-order mark, and numbers wider than 64 bits.
    ASSERT_TRUE(json::read("\xEF\xBB\xBF{\"level\":2}", s));
    EXPECT_EQ(s.level, 2);
    // The first number is 2^64, one more than an unsigned 64-bit integer holds; the second is one
    // below -2^63, the lowest signed one. Float members must still take both.
    ASSERT_TRUE(json::read(R"({"range":18446744073709551616,"weights":[-9223372036854775809,0,1]})", s));
    EXPECT_EQ(s.range, 18446744073709551616.0f);
    // A float has 24 significant bits, so the final 1 is rounded away and -2^63 remains.
    EXPECT_EQ(s.weights[0], -9223372036854775808.0f);
    std::string error;
    // An int member has no such leeway: the number is refused, and the message shows it as the
    // double it was parsed to.
    EXPECT_FALSE(json::read(R"({"level":18446744073709551616})", s, &error));
    EXPECT_EQ(
        error,
        "member level: expected a whole number in the int range, got the number 1.8446744073709552e+19");
}

TEST(JsonRecord, RejectsBadTextAndLeavesTheTargetUntouched) {
    struct bad_case {
        const char* text;
        const char* error_has;
    };
    // The brackets are balanced, so the depth alone is what the reader can object to.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    const std::string deep_member = R"({"steps":)" + deep + "}";
    // Each error names the path to the bad value, with dots for members and indexes for entries.
    // 4294967296 is 2^32, which would turn into 0 if it were cut to 32 bits, and 1e300 is a valid
    // double but too large for a float.
    const bad_case cases[] = {
        {"", "malformed"},
        {R"({"level":1)", "malformed"},
        {R"({"level":1}x)", "malformed"},
        {"[1,2]", "expected a JSON object"},
        {R"({"level":"3"})", "member level: expected a whole number"},
        {R"({"level":1.5})", "member level: expected a whole number in the int range, got the number 1.5"},
        {R"({"level":4294967296})", "member level"},
        {R"({"range":"fast"})", "member range: expected a finite number"},
        {R"({"range":1e300})", "member range: expected a finite number, got the number 1e+300"},
        {R"({"on":1})", "member on: expected true or false"},
        {R"({"label":7})", "member label: expected a string"},
        {R"({"mode":3})", "member mode: no such enumeration value"},
        {R"({"steps":[1,"2"]})", "member steps[1]"},
        {R"({"flags":[true]})", "member flags: expected an array of 2 entries"},
        {R"({"offset":[1,2,3]})", "member offset: expected an object"},
        {R"({"offset":{"x":"1"}})", "member offset: member x"},
        {R"({"mag":null})", "member mag: expected an object"},
        {R"({"spare":{"ammo":false}})", "member spare.ammo"},
        {R"({"belt":[{},{"calibre":1}]})", "member belt[1].calibre"},
        {R"({"paths":[[{"x":1}],[{"y":true}]]})", "member paths[1][0]: member y"},
        {deep_member.c_str(), "nested deeper"},
        {"{\"label\":\"\xFF\"}", "malformed"},
    };
    for (const bad_case& c : cases) {
        every_kind s = fixture::filled();
        // Kept to compare the pointer itself: a fresh copy with equal contents would write the
        // same text and pass the text check.
        auto shared_before = s.spare;
        std::string error;
        EXPECT_FALSE(json::read(c.text, s, &error)) << c.text;
        EXPECT_NE(error.find(c.error_has), std::string::npos) << c.text << " -> " << error;
        // Some cases fail only after earlier entries were read, as in belt[1], so a reader that
        // filled the target as it went would leave it half changed.
        EXPECT_EQ(json::write(s), fixture::filled_text) << c.text;
        EXPECT_EQ(s.spare, shared_before);
    }
}

TEST(JsonRecord, SharedRecordsAreMadeAfreshNotChangedInPlace) {
    every_kind a = fixture::filled();
    every_kind b = a; // shares a's magazine
    // Reading makes a new object for b. Writing 99 into the existing one would change a as well,
    // since both point to it.
    ASSERT_TRUE(json::read(R"({"spare":{"ammo":99}})", b));
    EXPECT_EQ(a.spare->ammo, 5);
    EXPECT_EQ(b.spare->ammo, 99);
    EXPECT_NE(a.spare, b.spare);
}

TEST(JsonRecord, AReadInsideAnotherReadLeavesTheOuterOneWhole) {
    // A describe() that reads a record of its own while the outer text is being read.
    struct nesting {
        int before = 0, after = 0;
        every_kind inner;
        void describe(Fields& f) {
            f("before", before);
            // The inner read runs between two members of the outer one. If both used the same
            // parser state, the inner text would replace the outer and "after" would not be found.
            EXPECT_TRUE(json::read(fixture::filled_text, inner));
            f("after", after);
        }
    };
    nesting n;
    ASSERT_TRUE(json::read(R"({"before":1,"after":2})", n));
    EXPECT_EQ(n.before, 1);
    EXPECT_EQ(n.after, 2);
    EXPECT_EQ(json::write(n.inner), fixture::filled_text);
}
