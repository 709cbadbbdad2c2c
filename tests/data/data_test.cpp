// Level and template files becoming scene objects: fields, references, copies of templates,
// shared files, and files that are wrong.
#include "platform/data/data.h"

#include "platform/core/world.h"
#include "platform/physics/physics.h"
#include "tests/support/record_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace plat;
using fixture::every_kind_part;
using fixture::health;
namespace fs = std::filesystem;

namespace {
// Feeds JSON text and small files through the loader and checks the objects, components and field
// values that come out. Each DataDir test writes the templates and shared files it needs to a
// temporary folder with put, then loads a scene from a string or a template by name; files have to
// be written before the load that names them. The describe methods state which JSON keys fill
// which members, so the keys in the texts follow those lists. Rejected input is judged by its
// error text, the world's log and the absence of objects and wake-ups.
struct dt_item {
    std::string name;
    int value = 0;
    std::shared_ptr<fixture::magazine> weapon_prop = std::make_shared<fixture::magazine>();
    Picture icon;
    void describe(Fields& f) { f("name", name)("value", value)("weapon_prop", weapon_prop)("icon", icon); }
};

class dt_inventory : public Component {
public:
    std::vector<std::shared_ptr<dt_item>> ammo;
    std::vector<std::shared_ptr<dt_item>> rifles;
    int slots = 0;
    void describe(Fields& f) override { f("ammo", ammo)("rifles", rifles)("slots", slots); }
};
PLAT_COMPONENT(dt_inventory)

// Counts wake-ups, to show that a rejected file wakes nothing.
class dt_counter : public Component {
public:
    // Static, so it counts across objects and worlds; a test that reads it has to set it back to
    // zero first.
    static inline int created = 0;
    void on_create() override { ++created; }
};
PLAT_COMPONENT(dt_counter)

// A data folder of its own for each test.
class DataDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so it needs a string of our own to
        // write to, and the folder name is only known after the call.
        std::string tmpl = (fs::temp_directory_path() / "holdout-data-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        data::install(world, dir.string());
    }
    void TearDown() override { fs::remove_all(dir); }
    // Parent folders are made first because a file stream does not create them. The stream is a
    // temporary that closes at the end of the statement, so the file is complete when put returns.
    void put(const std::string& rel, const std::string& text) {
        fs::create_directories((dir / rel).parent_path());
        std::ofstream(dir / rel, std::ios::binary) << text;
    }
    // The text is parsed directly and nothing is written to disk; scenes/test.json is just the
    // name that errors report. Templates and included files are still looked up in dir.
    bool load(const std::string& text, std::string* error = nullptr) {
        return data::load_scene_text(world, text, "scenes/test.json", dir.string(), error);
    }

    World world;
    fs::path dir;
};
} // namespace

// Lamp comes first but points into Level, which stands after it in the file, so references can be
// settled only once the objects they name exist.
TEST_F(DataDir, ASceneBecomesObjectsWithEveryKindOfField) {
    // No name is given here, so the template takes its name from the file: items/AK.json becomes
    // AK.
    put("templates/items/AK.json", R"({"tag": "item", "components": [{"type": "health"}]})");
    ASSERT_TRUE(load(R"({"objects": [
        {"name": "Lamp", "tag": "light", "layer": 8, "position": [1, 2, 3], "rotation": [0, 90, 0],
         "scale": {"x": 2, "y": 2, "z": 2},
         "components": [{"type": "every_kind_part", "fields": {
            "on": true, "level": 3, "range": 2.5, "label": "hall", "uv": [0.5, 1], "offset": {"y": 4},
            "turn": [0, 180, 0], "tint": [1, 0, 0], "mode": "blink", "steps": [4, 5, 6],
            "weights": [0.25, 0.5, 0.25], "mag": {"ammo": 30, "calibre": "9mm"}, "spare": {"ammo": 2},
            "target": "Level/Door/Hinge", "victim": "Level/Door", "spawn": "items/AK",
            "icon": "lamp_icon", "clip": "buzz", "targets": ["Level", null], "parts": [{"ammo": 1}, null]}}]},
        {"name": "Level", "children": [
            {"name": "Door", "active": false, "components": [{"type": "health", "enabled": false, "fields": {"hp": 40}}],
             "children": [{"name": "Hinge", "position": [0, 1, 0]}]}]}
    ]})"));

    SceneObject* lamp_obj = world.find("Lamp");
    ASSERT_NE(lamp_obj, nullptr);
    EXPECT_EQ(lamp_obj->tag, "light");
    EXPECT_EQ(lamp_obj->layer(), 8);
    EXPECT_EQ(lamp_obj->local_position, Vec3(1, 2, 3));
    EXPECT_NEAR(lamp_obj->euler_angles().y, 90, 1e-3);
    EXPECT_EQ(lamp_obj->local_scale, Vec3(2, 2, 2));

    auto* lamp = lamp_obj->get<every_kind_part>();
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE(lamp->r.on);
    EXPECT_EQ(lamp->r.level, 3);
    EXPECT_EQ(lamp->r.range, 2.5f);
    EXPECT_EQ(lamp->r.label, "hall");
    EXPECT_EQ(lamp->r.uv, Vec2(0.5f, 1));
    // A vector given as an object may leave members out; x and z stay 0.
    EXPECT_EQ(lamp->r.offset, Vec3(0, 4, 0));
    EXPECT_NEAR(lamp->r.turn.to_euler().y, 180, 1e-3);
    EXPECT_EQ(lamp->r.tint, Color(1, 0, 0, 1));
    // The key mode fills the member called lamp: the name in the file is the one the description
    // gives, not the member's.
    EXPECT_EQ(lamp->r.lamp, fixture::mode::blink);
    EXPECT_EQ(lamp->r.steps, (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(lamp->r.weights[1], 0.5f);
    EXPECT_EQ(lamp->r.mag.calibre, "9mm");
    ASSERT_TRUE(lamp->r.spare);
    EXPECT_EQ(lamp->r.spare->ammo, 2);
    EXPECT_EQ(lamp->r.icon.name, "lamp_icon");
    EXPECT_EQ(lamp->r.clip.name, "buzz");
    // The null entry keeps its place as an empty pointer, so the list has two entries and not one.
    ASSERT_EQ(lamp->r.parts.size(), 2u);
    EXPECT_EQ(lamp->r.parts[0]->ammo, 1);
    EXPECT_FALSE(lamp->r.parts[1]);

    // References: forward ones, into an inactive branch, to a component, and to a template
    // that was loaded the first time it was named.
    SceneObject* door = world.find("Level/Door");
    EXPECT_EQ(lamp->r.target.get(), world.find("Level/Door/Hinge"));
    EXPECT_EQ(lamp->r.targets.at(0).get(), world.find("Level"));
    EXPECT_FALSE(lamp->r.targets.at(1));
    // The file names only an object; the type of the reference picks the component on it.
    EXPECT_EQ(lamp->r.victim.get(), door->get<health>());
    EXPECT_EQ(door->get<health>()->hp, 40);
    EXPECT_FALSE(door->get<health>()->enabled());
    EXPECT_FALSE(door->active_self());
    ASSERT_TRUE(lamp->r.spawn);
    EXPECT_EQ(lamp->r.spawn.get(), world.find_template("items/AK"));
    EXPECT_TRUE(lamp->r.spawn.get()->is_template());
    EXPECT_EQ(lamp->r.spawn.get()->name, "AK");
    EXPECT_EQ(lamp->r.spawn.get()->tag, "item");

    // Woken only once everything was set.
    EXPECT_EQ(lamp->level_at_create, 3);
    EXPECT_TRUE(lamp->target_at_create);
}

// Each case plants one fault in an otherwise good scene, and the error has to say where it is,
// down to a nested path such as mag.calibur or steps[1].
TEST_F(DataDir, ABadFileIsRejectedWholeWithOneErrorNamingFileObjectAndField) {
    // Its spawn field names the template itself, so loading it would never end unless the loader
    // noticed the cycle.
    put("templates/loop.json",
        R"({"components": [{"type": "every_kind_part", "fields": {"spawn": "loop"}}]})");
    struct bad_case {
        std::string
            lamp; // the fields of a lamp on object Hall/Lamp, or a whole object when it starts with '{'
        std::vector<std::string> error_has;
    };
    const bad_case cases[] = {
        {R"("level": 3,,)", {"scenes/test.json", "line"}},
        {R"({"name": "Lamp", "components": [{"type": "no_such_thing"}]})",
         {"object \"Hall/Lamp\"", "unknown component \"no_such_thing\""}},
        {R"("levle": 3)",
         {"object \"Hall/Lamp\"", "component every_kind_part", "field \"levle\": unknown field"}},
        {R"("mag": {"ammo": 1, "calibur": "9mm"})", {"field \"mag.calibur\": unknown field"}},
        {R"("level": "high")", {"field \"level\": expected a whole number", "the string \"high\""}},
        {R"("level": 2.5)", {"field \"level\": expected a whole number"}},
        {R"("on": 1)", {"field \"on\": expected true or false"}},
        {R"("steps": [1, "two"])", {"field \"steps[1]\": expected a whole number"}},
        {R"("weights": [1, 2])", {"field \"weights\": expected an array of 3 entries"}},
        {R"("offset": [1, 2])", {"field \"offset\"", "expected an array of 3"}},
        {R"("mode": "flashing")", {"field \"mode\": unknown value \"flashing\" (one of off, blink, steady)"}},
        {R"("target": "Hall/Nowhere")", {"field \"target\": no object \"Hall/Nowhere\" in this file"}},
        {R"("victim": "Hall")", {"field \"victim\": no component health on \"Hall\""}},
        {R"("spawn": "items/none")",
         {"field \"spawn\": template \"items/none\" did not load", "templates/items/none.json"}},
        {R"("spawn": "../../etc/passwd")", {"field \"spawn\"", "not a relative path inside the data folder"}},
        {R"("spawn": "loop")", {"field \"spawn\"", "templates/loop.json", "contains itself"}},
        {R"("mag": {"$file": "../secret.json"})", {"field \"mag\"", "not a relative path"}},
        {R"("mag": {"$file": "missing.json"})", {"field \"mag\"", "missing.json"}},
        {R"({"name": "Lamp", "layer": 40})",
         {"object \"Hall/Lamp\"", "layer: expected a whole number 0..31"}},
        {R"({"name": "Lamp", "postion": [1, 2, 3]})", {"object \"Hall/Lamp\"", "unknown member \"postion\""}},
        {R"({"components": []})", {"object \"Hall/[0]\"", "needs a name"}},
    };
    for (const bad_case& c : cases) {
        // One world and one counter serve all cases, so both are cleared here, or an earlier
        // case's wake-ups and log lines would count against this one.
        dt_counter::created = 0;
        world.log().clear();
        // A fragment such as "on": 1 becomes the fields of an every_kind_part; text starting with
        // a brace replaces the whole object, which lets a case break the name, layer or component
        // type.
        const std::string lamp =
            c.lamp.front() == '{'
                ? c.lamp
                : R"({"name": "Lamp", "components": [{"type": "every_kind_part", "fields": {)" + c.lamp +
                      "}}]}";
        // Before and Hall are sound and come ahead of the fault, so a loader that woke objects as
        // it went would raise the counter.
        const std::string text = R"({"objects": [{"name": "Before", "components": [{"type": "dt_counter"}]},
            {"name": "Hall", "components": [{"type": "dt_counter"}], "children": [)" +
                                 lamp + "]}]}";
        std::string error;
        EXPECT_FALSE(load(text, &error)) << c.lamp;
        for (const std::string& part : c.error_has)
            EXPECT_NE(error.find(part), std::string::npos)
                << c.lamp << "\n  error: " << error << "\n  lacks: " << part;
        // One line in the log; nothing was woken, and nothing is left once the frame ends.
        EXPECT_EQ(world.log().count("level data: "), 1) << c.lamp;
        EXPECT_TRUE(world.log().contains(error)) << c.lamp;
        EXPECT_EQ(dt_counter::created, 0) << c.lamp;
        EXPECT_EQ(world.find("Before"), nullptr) << c.lamp;
        world.step(1.0f / 60);
        EXPECT_TRUE(world.roots().empty()) << c.lamp;
    }
}

// Two copies of one template are loaded side by side, one as it is and one changed, so that
// anything the copies wrongly shared would show in the plain one.
TEST_F(DataDir, CopiesOfATemplateTakeTheirOwnOverrides) {
    // Paths inside a template start at its root's own name, so Zombie/Head is the child and Zombie
    // the root.
    put("templates/ai/Zombie1.json", R"({"name": "Zombie", "tag": "Enemy", "components": [
            {"type": "health", "fields": {"hp": 100}},
            {"type": "every_kind_part", "fields": {"target": "Zombie/Head", "victim": "Zombie"}}],
        "children": [{"name": "Head", "tag": "head", "components": [{"type": "health", "fields": {"hp": 30}}]}]})");
    ASSERT_TRUE(load(R"({"objects": [
        {"template": "ai/Zombie1", "position": [5, 0, 0]},
        {"template": "ai/Zombie1", "name": "Boss", "position": [9, 0, 0], "rotation": [0, 45, 0],
         "overrides": [{"type": "health", "fields": {"hp": 500}},
                       {"object": "Head", "type": "health", "fields": {"hp": 80}},
                       {"type": "every_kind_part", "fields": {"level": 2, "target": "Marker"}}],
         "components": [{"type": "dt_counter"}],
         "children": [{"name": "Crown"}]},
        {"name": "Marker"}
    ]})"));

    // The unnamed copy keeps the root's name, and the position checked below shows that the search
    // finds this copy and not the stored template.
    SceneObject* plain = world.find("Zombie");
    SceneObject* boss = world.find("Boss");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(plain->tag, "Enemy");
    EXPECT_EQ(plain->local_position, Vec3(5, 0, 0));
    EXPECT_EQ(plain->get<health>()->hp, 100);
    EXPECT_EQ(plain->find_child("Head")->get<health>()->hp, 30);
    // An override without an object member addresses the root of the copy; the one with Head
    // reaches the child, so 500 and 80 land on different health parts.
    EXPECT_EQ(boss->get<health>()->hp, 500);
    EXPECT_EQ(boss->find_child("Head")->get<health>()->hp, 80);
    EXPECT_NEAR(boss->euler_angles().y, 45, 1e-3);
    EXPECT_NE(boss->get<dt_counter>(), nullptr);
    EXPECT_NE(boss->find_child("Crown"), nullptr);

    // References inside the template lead to each copy's own parts; an override may point into the scene.
    EXPECT_EQ(plain->get<every_kind_part>()->r.target.get(), plain->find_child("Head"));
    EXPECT_EQ(plain->get<every_kind_part>()->r.victim.get(), plain->get<health>());
    EXPECT_EQ(boss->get<every_kind_part>()->r.target.get(), world.find("Marker"));
    EXPECT_EQ(boss->get<every_kind_part>()->r.victim.get(), boss->get<health>());
    // The stored template is untouched by the overrides.
    EXPECT_EQ(world.find_template("ai/Zombie1")->get<health>()->hp, 100);

    std::string error;
    // Head is the template's only child, so Tail cannot be matched, and the error calls the copy
    // Zombie because the scene gives it no name of its own.
    EXPECT_FALSE(load(R"({"objects": [{"template": "ai/Zombie1",
        "overrides": [{"object": "Tail", "type": "health", "fields": {"hp": 1}}]}]})",
                      &error));
    EXPECT_NE(error.find("object \"Zombie\": override: the copy has no object \"Tail\""), std::string::npos)
        << error;
}

TEST_F(DataDir, OneSharedFileConfiguresSeveralTemplates) {
    put("catalogue.json", R"({
        "ammo":   [{"name": "9mm", "value": 5, "weapon_prop": {"calibre": "9mm"}}],
        "rifles": [{"name": "AK", "value": 900, "weapon_prop": {"ammo": 30, "calibre": "7.62mm"}, "icon": "ak"}]})");
    // The file supplies ammo and rifles, and slots is added beside it, so both sources fill the
    // same part.
    put("templates/player.json", R"({"components": [{"type": "dt_inventory",
        "fields": {"$file": "catalogue.json", "slots": 4}}]})");
    // The part after the # picks one member of the file, here as the value of a single field.
    put("templates/PlayerV.json", R"({"components": [{"type": "dt_inventory",
        "fields": {"rifles": {"$file": "catalogue.json#rifles"}}}]})");

    SceneObject* player = world.load_template("player");
    SceneObject* viewer = world.load_template("PlayerV");
    ASSERT_NE(player, nullptr);
    ASSERT_NE(viewer, nullptr);
    auto* a = player->get<dt_inventory>();
    auto* b = viewer->get<dt_inventory>();
    EXPECT_EQ(a->slots, 4);
    ASSERT_EQ(a->rifles.size(), 1u);
    ASSERT_EQ(b->rifles.size(), 1u);
    EXPECT_EQ(a->ammo.at(0)->name, "9mm");
    EXPECT_TRUE(b->ammo.empty());
    EXPECT_EQ(a->rifles[0]->weapon_prop->calibre, b->rifles[0]->weapon_prop->calibre);
    EXPECT_EQ(b->rifles[0]->icon.name, "ak");
    // Each template holds records of its own.
    EXPECT_NE(a->rifles[0].get(), b->rifles[0].get());

    // A fault inside the shared file is reported with the file it is in.
    put("templates/broken.json",
        R"({"components": [{"type": "dt_inventory", "fields": {"$file": "bad.json"}}]})");
    put("bad.json", R"({"rifles": [{"name": "AK", "value": "a lot"}]})");
    std::string error;
    EXPECT_EQ(data::load_template_file(world, dir.string(), "broken", &error), nullptr);
    EXPECT_NE(error.find("templates/broken.json: object \"broken\": component dt_inventory, field "
                         "\"rifles[0].value\": expected a whole number"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("(in bad.json)"), std::string::npos) << error;
}

TEST_F(DataDir, ASceneSaysWhichLayersTouch) {
    Physics& p = world.service<Physics>();
    ASSERT_TRUE(load(R"({"layers": [{"layer": 21, "touches": [11, 20], "comment": "eyes"},
                                     {"layer": 24, "touches": [20]}], "objects": []})"));
    EXPECT_TRUE(p.layers_touch(21, 11));
    EXPECT_TRUE(p.layers_touch(20, 21));
    EXPECT_FALSE(p.layers_touch(12, 21));
    EXPECT_FALSE(p.layers_touch(21, 21));
    EXPECT_FALSE(p.layers_touch(24, 21));
    EXPECT_TRUE(p.layers_touch(12, 13)) << "a layer not listed touches every other";

    // A file that is wrong changes nothing; the next scene without the member touches everything.
    const std::pair<const char*, const char*> bad[] = {
        {R"([{"layer": 40, "touches": []}])", "layers[0].layer: expected a whole number 0..31"},
        {R"([{"layer": 3}])", "layers[0].touches: expected an array"},
        {R"([{"layer": 3, "touches": [1, -1]}])", "layers[0].touches[1]"},
        {R"([{"layer": 3, "touches": [], "touch": []}])", "unknown member \"touch\""},
        {R"({"layer": 3})", "layers: expected an array"},
    };
    for (const auto& [layers, error_has] : bad) {
        std::string error;
        EXPECT_FALSE(load(std::string(R"({"layers": )") + layers + "}", &error)) << layers;
        EXPECT_NE(error.find(error_has), std::string::npos) << layers << ": " << error;
        EXPECT_FALSE(p.layers_touch(12, 21)) << layers;
    }
    ASSERT_TRUE(load(R"({"objects": []})"));
    EXPECT_TRUE(p.layers_touch(12, 21));
}

TEST(BuiltInLevel, LoadsWithNoGameComponents) {
    World world;
    data::install(world, HOLDOUT_DATA_DIR);
    // On failure the last log line is printed; the test for an empty log is needed because back on
    // an empty list is undefined.
    ASSERT_TRUE(world.load_scene_now(0)) << (world.log().lines().empty() ? "" : world.log().lines().back());
    EXPECT_NE(world.find("Floor"), nullptr);
    for (int i = 0; i < 10; ++i) world.step(1.0f / 60);
    // Loader errors are logged with this prefix, so checking after the ten frames also covers
    // loads made while they ran.
    EXPECT_FALSE(world.log().contains("level data"));
}
