// Records written as JSON text and read back.
#include "platform/json/json.h"

#include "platform/core/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plat;

namespace {
enum class gun_kind : int32_t { none, melee, rifle };
} // namespace
PLAT_ENUM_NAMES(gun_kind, "none", "melee", "rifle")

namespace {
struct magazine {
    int ammo = 0;
    float damage = 0;
    void describe(Fields& f) { f("ammo", ammo)("damage", damage); }
};

struct sample {
    std::string name;
    Vec3 pos;
    float hi = 0;
    bool grounded = false;
    int kills = 0;
    gun_kind kind = gun_kind::none;
    std::vector<int> ids;
    std::array<bool, 2> flags{};
    magazine mag;
    std::shared_ptr<magazine> shared;
    std::shared_ptr<magazine> empty;
    Ref<SceneObject> model; // a live handle: never in the text
    std::vector<std::vector<Vec2>> paths;
    Quat rot;
    Color tint;
    Picture icon;
    void describe(Fields& f) {
        f("name", name)("pos", pos)("hi", hi)("grounded", grounded)("kills", kills)("kind", kind)("ids", ids);
        f("flags", flags)("mag", mag)("shared", shared)("empty", empty)("model", model)("paths", paths);
        f("rot", rot)("tint", tint)("icon", icon);
    }
};

sample filled() {
    sample s;
    s.name = "Bob \"the\" \\ \n\t\x01 ok";
    s.pos = {0.1f, -2.5f, 1e-7f};
    s.hi = 0.3f;
    s.grounded = true;
    s.kills = -7;
    s.kind = gun_kind::rifle;
    s.ids = {3, 1, 2};
    s.flags = {true, false};
    s.mag = {30, 12.5f};
    s.shared = std::make_shared<magazine>(magazine{5, 0.25f});
    s.paths = {{{1, 2}}, {}};
    s.rot = {0, 0.70710677f, 0, 0.70710677f};
    s.tint = {1, 0.5f, 0, 1};
    s.icon = {"rifle_icon"};
    return s;
}

const char* const filled_text =
    R"({"name":"Bob \"the\" \\ \n\t\u0001 ok","pos":{"x":0.1,"y":-2.5,"z":1e-07},"hi":0.3,"grounded":true,)"
    R"("kills":-7,"kind":2,"ids":[3,1,2],"flags":[true,false],"mag":{"ammo":30,"damage":12.5},)"
    R"("shared":{"ammo":5,"damage":0.25},"empty":null,"paths":[[{"x":1,"y":2}],[]],)"
    R"("rot":{"x":0,"y":0.70710677,"z":0,"w":0.70710677},"tint":{"r":1,"g":0.5,"b":0,"a":1},)"
    R"("icon":"rifle_icon"})";
} // namespace

TEST(JsonRecord, WritesTheExactTextAndReadsItBack) {
    World world;
    sample s = filled();
    SceneObject& gun = world.create("gun");
    s.model = Ref<SceneObject>(&gun);
    EXPECT_EQ(json::write(s), filled_text);

    sample back;
    std::string error;
    ASSERT_TRUE(json::read(filled_text, back, &error)) << error;
    EXPECT_EQ(back.name, s.name);
    EXPECT_EQ(back.pos, s.pos);
    EXPECT_EQ(back.hi, 0.3f);
    EXPECT_TRUE(back.grounded);
    EXPECT_EQ(back.kills, -7);
    EXPECT_EQ(back.kind, gun_kind::rifle);
    EXPECT_EQ(back.ids, s.ids);
    EXPECT_EQ(back.flags, s.flags);
    EXPECT_EQ(back.mag.ammo, 30);
    ASSERT_TRUE(back.shared);
    EXPECT_EQ(back.shared->damage, 0.25f);
    EXPECT_FALSE(back.empty);
    EXPECT_FALSE(back.model);
    EXPECT_EQ(back.paths, s.paths);
    EXPECT_EQ(back.rot, s.rot);
    EXPECT_EQ(back.tint, s.tint);
    EXPECT_EQ(back.icon, s.icon);
    EXPECT_EQ(json::write(back), filled_text);
}

TEST(JsonRecord, FloatsTakeTheShortestTextThatReadsBack) {
    struct one {
        float v = 0;
        void describe(Fields& f) { f("v", v); }
    };
    const float cases[] = {0.1f, 1.0f / 3.0f, 100.0f, -0.0f, 16777216.0f, 3.4028235e38f, 1e-45f, 123.456f};
    for (float v : cases) {
        one o{v};
        const std::string text = json::write(o);
        one back;
        ASSERT_TRUE(json::read(text, back)) << text;
        EXPECT_EQ(back.v, v) << text;
        EXPECT_EQ(std::signbit(back.v), std::signbit(v)) << text;
    }
    EXPECT_EQ(json::write(one{0.1f}), R"({"v":0.1})");
    EXPECT_EQ(json::write(one{100.0f}), R"({"v":100})");
    // Non-finite values never reach the text.
    EXPECT_EQ(json::write(one{std::nanf("")}), R"({"v":0})");
    EXPECT_EQ(json::write(one{std::numeric_limits<float>::infinity()}), R"({"v":3.4028235e+38})");
    EXPECT_EQ(json::write(one{-std::numeric_limits<float>::infinity()}), R"({"v":-3.4028235e+38})");
}

TEST(JsonRecord, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    struct named {
        std::string s;
        void describe(Fields& f) { f("s", s); }
    };
    named n{"caf\xC3\xA9 \xFF \xE2\x82"};
    const std::string text = json::write(n);
    EXPECT_EQ(text, "{\"s\":\"caf\xC3\xA9 \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\"}");
    named back;
    EXPECT_TRUE(json::read(text, back));
}

TEST(JsonRecord, ReadsMembersByNameAndKeepsDefaultsForMissingOnes) {
    sample s;
    ASSERT_TRUE(json::read(R"({"kills":4,"unknown":{"deep":[1,2]},"name":"x","model":{"anything":1}})", s));
    EXPECT_EQ(s.kills, 4);
    EXPECT_EQ(s.name, "x");
    EXPECT_EQ(s.hi, 0);
    EXPECT_TRUE(s.ids.empty());
    // The record is replaced whole: what the text leaves out is back at its default.
    s.hi = 9;
    ASSERT_TRUE(json::read(R"({"kills":5})", s));
    EXPECT_EQ(s.hi, 0);
}

TEST(JsonRecord, RejectsBadTextAndLeavesTheTargetUntouched) {
    struct bad_case {
        const char* text;
        const char* error_has;
    };
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    const std::string deep_member = R"({"ids":)" + deep + "}";
    const bad_case cases[] = {
        {"", "malformed"},
        {R"({"kills":1)", "malformed"},
        {R"({"kills":1}x)", "malformed"},
        {"[1,2]", "expected a JSON object"},
        {R"({"kills":"3"})", "member kills: expected a whole number"},
        {R"({"kills":1.5})", "member kills"},
        {R"({"kills":4294967296})", "member kills"},
        {R"({"hi":"fast"})", "member hi: expected a finite number"},
        {R"({"hi":1e300})", "member hi"},
        {R"({"grounded":1})", "member grounded: expected true or false"},
        {R"({"name":7})", "member name: expected a string"},
        {R"({"kind":3})", "member kind: no such enumeration value"},
        {R"({"ids":[1,"2"]})", "member ids[1]"},
        {R"({"flags":[true]})", "member flags: expected an array of 2 entries"},
        {R"({"pos":[1,2,3]})", "member pos: expected an object"},
        {R"({"pos":{"x":"1"}})", "member pos: member x"},
        {R"({"mag":null})", "member mag: expected an object"},
        {R"({"shared":{"ammo":false}})", "member shared.ammo"},
        {R"({"paths":[[{"x":1}],[{"y":true}]]})", "member paths[1][0]: member y"},
        {deep_member.c_str(), "nested deeper"},
        {"{\"name\":\"\xFF\"}", "malformed"},
    };
    for (const bad_case& c : cases) {
        sample s = filled();
        auto shared_before = s.shared;
        std::string error;
        EXPECT_FALSE(json::read(c.text, s, &error)) << c.text;
        EXPECT_NE(error.find(c.error_has), std::string::npos) << c.text << " -> " << error;
        EXPECT_EQ(json::write(s), filled_text) << c.text;
        EXPECT_EQ(s.shared, shared_before);
    }
}

TEST(JsonRecord, SharedRecordsAreMadeAfreshNotChangedInPlace) {
    sample a = filled();
    sample b = a; // shares a's magazine
    ASSERT_TRUE(json::read(R"({"shared":{"ammo":99}})", b));
    EXPECT_EQ(a.shared->ammo, 5);
    EXPECT_EQ(b.shared->ammo, 99);
    EXPECT_NE(a.shared, b.shared);
}
