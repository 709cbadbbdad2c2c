// The steps of reading one object, each on a small piece of JSON and a bare object.
#include "platform/core/world.h"
#include "platform/data/object_steps.h"

#include <gtest/gtest.h>

using namespace plat;
using namespace plat::data;

TEST(ObjectSteps, PlacementTakesWhatIsGivenAndSaysWhatIsWrong) {
    const struct {
        const char* json;
        const char* error; // "" when it reads
    } cases[] = {
        {R"({"tag": "Metal", "layer": 8, "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2]})",
         ""},
        {R"({})", ""},
        {R"({"tag": 3})", "tag: expected a string"},
        {R"({"layer": 32})", "layer: expected a whole number 0..31"},
        {R"({"layer": -1})", "layer: expected a whole number 0..31"},
        {R"({"position": [1, 2]})", "position: "},
        {R"({"rotation": [0, 0, 0, 1]})", "rotation: expected Euler angles"},
        {R"({"scale": "big"})", "scale: "},
    };
    for (const auto& c : cases) {
        World w;
        SceneObject& o = w.create("o");
        std::string what;
        const bool ok = read_placement(c.json, o, what);
        EXPECT_EQ(ok, *c.error == 0) << c.json;
        EXPECT_NE(what.find(c.error), std::string::npos) << c.json << ": " << what;
        if (std::string(c.json).find("Metal") != std::string::npos) {
            EXPECT_EQ(o.tag, "Metal");
            EXPECT_EQ(o.layer(), 8);
            EXPECT_EQ(o.local_position, Vec3(1, 2, 3));
            EXPECT_NEAR(o.local_euler_angles().y, 90, 1e-3f);
            EXPECT_EQ(o.local_scale, Vec3(2, 2, 2));
        }
    }
}

TEST(ObjectSteps, NameMembersAndActive) {
    std::string name, what;
    EXPECT_TRUE(read_name(R"({"name": "Door"})", name, what));
    EXPECT_EQ(name, "Door");
    EXPECT_FALSE(read_name(R"({"name": ""})", name, what));
    EXPECT_NE(what.find("name: expected a non-empty string"), std::string::npos);

    const char* copy = R"({"template": "items/AK", "overrides": []})";
    EXPECT_TRUE(known_members(copy, true, what));
    EXPECT_FALSE(known_members(copy, false, what));
    EXPECT_NE(what.find("unknown member \"overrides\""), std::string::npos) << what;
    EXPECT_FALSE(known_members(R"({"postion": [0, 0, 0]})", false, what));
    EXPECT_NE(what.find("unknown member \"postion\""), std::string::npos) << what;

    World w;
    SceneObject& o = w.create("o");
    EXPECT_TRUE(read_active(R"({"active": false})", o, what));
    EXPECT_FALSE(o.active_self());
    EXPECT_FALSE(read_active(R"({"active": 0})", o, what));
    EXPECT_NE(what.find("active: expected true or false"), std::string::npos);

    for (const char* text : {"{", "[1, 2]", "3"}) { // not an object at all
        EXPECT_FALSE(known_members(text, false, what)) << text;
        EXPECT_FALSE(read_active(text, o, what)) << text;
    }
}
