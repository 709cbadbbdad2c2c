// What the window draws of a scene: shapes from Visuals and solid colliders, and colours that tell
// characters, zombies, pickups and ground apart.
#include "platform/core/world.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/draw_list.h"
#include "platform/render/palette.h"
#include "platform/render/visual.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
// Each call collects into a fresh vector, so a test can change the world and call again to see the
// effect at once, without stepping the world in between.
std::vector<DrawItem> items_of(World& w) {
    std::vector<DrawItem> out;
    collect_draw_items(w, out);
    return out;
}
} // namespace

// Six objects go in and two items come out. The trigger, the box whose Renderer is disabled, the
// box whose Visual has the shape "none" and the inactive object each drop out for a different
// reason, so the count of 2 covers four rules at once.
TEST(DrawList, ObjectsAreDrawnAsTheirSolidCollidersUnlessAVisualSaysOtherwise) {
    World w;
    SceneObject& crate = w.create("crate");
    crate.set_position({1, 2, 3});
    crate.local_scale = {2, 2, 2};
    crate.add<BoxCollider>().size = {1, 2, 3};
    SceneObject& zone = w.create("zone");
    zone.add<SphereCollider>().is_trigger = true; // an invisible volume
    SceneObject& flash = w.create("muzzle_flash");
    Visual& v = flash.add<Visual>();
    v.shape = "sphere";
    v.radius = 0.25f;
    v.color = {1, 0.6f, 0.1f};
    v.unlit = true;
    SceneObject& hidden = w.create("hidden");
    hidden.add<BoxCollider>();
    hidden.add<Renderer>().set_enabled(false); // the game switched it off
    SceneObject& marker = w.create("marker");
    marker.add<BoxCollider>();
    marker.add<Visual>().shape = "none";
    SceneObject& off = w.create("off");
    off.add<BoxCollider>();
    off.set_active(false);

    const std::vector<DrawItem> items = items_of(w);
    // This must be an assertion that stops the test, since the lines below index items 0 and 1.
    ASSERT_EQ(items.size(), 2u);
    const DrawItem& f = items[0]; // visuals first
    EXPECT_EQ(f.kind, DrawItem::Kind::sphere);
    // The item's size holds the diameter: a radius of 0.25 gives 0.5.
    EXPECT_FLOAT_EQ(f.size.x, 0.5f);
    EXPECT_TRUE(f.unlit);
    EXPECT_EQ(f.color, (Color{1, 0.6f, 0.1f}));
    const DrawItem& c = items[1];
    EXPECT_EQ(c.kind, DrawItem::Kind::box);
    // The collider's size is multiplied by the object's scale, axis by axis: {1, 2, 3} times {2,
    // 2, 2} is {2, 4, 6}.
    EXPECT_EQ(c.size, (Vec3{2, 4, 6}));
    EXPECT_EQ(c.position, (Vec3{1, 2, 3}));
}

TEST(DrawList, ACharacterIsACapsuleStandingOnItsCentreAndARendererColourWins) {
    World w;
    SceneObject& hero = w.create("hero");
    hero.tag = "Player";
    hero.set_position({0, 0, 5});
    CharacterController& cc = hero.add<CharacterController>();
    // The centre lies at half the height, 0.9 of 1.8, so the capsule's lower end is at the
    // object's own position. The item then has its middle at y 0.9, a width of 2 * 0.35 = 0.7 and
    // a height of 1.8.
    cc.radius = 0.35f, cc.height = 1.8f, cc.center = {0, 0.9f, 0};
    std::vector<DrawItem> items = items_of(w);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, DrawItem::Kind::capsule);
    EXPECT_NEAR(items[0].position.y, 0.9f, 1e-5f);
    EXPECT_NEAR(items[0].size.x, 0.7f, 1e-5f);
    EXPECT_NEAR(items[0].size.y, 1.8f, 1e-5f);
    // Without a Renderer the colour comes from kind_color. Adding one below replaces it.
    EXPECT_EQ(items[0].color, kind_color(hero));
    hero.add<Renderer>().color = {0.5f, 0, 0.5f};
    items = items_of(w);
    EXPECT_EQ(items[0].color, (Color{0.5f, 0, 0.5f}));
}

// Three parts are off in different ways: a disabled collider, an inactive object and a disabled
// Visual. What is left is the hero's capsule and the bone's box, and the capsule depends on
// whether the bone's body is kinematic.
TEST(DrawList, SwitchedOffPartsAndALimpCharactersCapsuleAreNotDrawn) {
    World w;
    SceneObject& hero = w.create("hero");
    hero.add<CharacterController>();
    hero.add<Rigidbody>().is_kinematic = true;
    SceneObject& bone = w.create("bone", &hero);
    bone.add<BoxCollider>();
    Rigidbody& bone_body = bone.add<Rigidbody>();
    bone_body.is_kinematic = true;
    SceneObject& hit_box = w.create("hit box", &hero);
    hit_box.add<CapsuleCollider>().set_enabled(false);
    SceneObject& gone = w.create("gone", &hero);
    gone.add<SphereCollider>();
    gone.set_active(false);
    SceneObject& glow = w.create("glow");
    Visual& v = glow.add<Visual>();
    v.shape = "sphere";
    v.set_enabled(false);
    // Only the kinds are compared, in the order they were collected, so the capsule must come
    // before the box.
    auto kinds = [&] {
        std::vector<DrawItem::Kind> k;
        for (const DrawItem& d : items_of(w)) k.push_back(d.kind);
        return k;
    };
    EXPECT_EQ(kinds(), (std::vector{DrawItem::Kind::capsule, DrawItem::Kind::box}));
    // One non-kinematic body on a child is enough to drop the capsule of the parent. The hero's
    // own body stays kinematic throughout, so it can't be what decides.
    bone_body.is_kinematic = false; // the ragdoll falls
    EXPECT_EQ(kinds(), (std::vector{DrawItem::Kind::box}));
}

TEST(DrawList, APaletteColoursByTagAndLayerInEntryOrderUpTheParents) {
    World w;
    SceneObject& o = w.create("thing");
    EXPECT_EQ(kind_color(o), default_colour) << "no palette: the default";
    Palette& p = w.create("palette").add<Palette>();
    const Color blue{0, 0, 1}, red{1, 0, 0}, gold{1, 1, 0}, grey{0.5f, 0.5f, 0.5f};
    p.entries = {{"Player", -1, blue}, {"enemy", 12, red}, {"", 8, gold}, {"", -1, grey}};
    SceneObject& hero = w.create("hero");
    hero.tag = "Player";
    SceneObject& head = w.create("head", &hero);
    head.tag = "enemy"; // a part of a character is the character's, whatever its own tag
    head.set_layer(12);
    SceneObject& zombie = w.create("zombie");
    zombie.tag = "enemy";
    SceneObject& arm = w.create("arm", &zombie);
    arm.set_layer(12);
    SceneObject& pickup = w.create("pickup");
    pickup.set_layer(8);
    struct Case {
        const SceneObject* o;
        Color colour;
    };
    for (const Case c :
         {Case{&hero, blue}, Case{&head, blue}, Case{&pickup, gold},
          Case{&zombie, default_colour},                         // tag and layer must both match
          Case{&arm, default_colour}, Case{&o, default_colour}}) // an empty entry matches nothing
        EXPECT_EQ(kind_color(*c.o), c.colour) << c.o->name;
    zombie.set_layer(12);
    EXPECT_EQ(kind_color(arm), red) << "the parent matches";
    p.set_enabled(false);
    EXPECT_EQ(kind_color(hero), default_colour);
}

TEST(DrawList, TheBuiltInLevelsPaletteTellsKindsApart) {
    World w{{7, "player"}};
    World::Scope scope{w};
    ASSERT_TRUE(fixture::load_built_in_level(w));
    const struct {
        const char* name;
        const char* tag;
        int layer;
    } kinds[] = {
        {"player", "Player", 11}, {"other", "otherplayer", 12}, {"Walker", "enemy", 12},
        {"hitbox", "Enemy", 19},  {"AK", "Untagged", 8},        {"Money", "Untagged", 17},
        {"Floor", "terrain", 0},  {"wall", "Untagged", 0},
    };
    std::vector<Color> seen;
    for (const auto& k : kinds) {
        SceneObject& o = w.create(k.name);
        o.tag = k.tag;
        o.set_layer(k.layer);
        seen.push_back(kind_color(o));
    }
    const auto at = [&](int i) { return seen[static_cast<size_t>(i)]; };
    EXPECT_EQ(at(2), at(3)) << "a zombie is a zombie by its tag or by hit box";
    EXPECT_EQ(at(7), default_colour);
    for (const int a : {0, 1, 2, 4, 5, 6, 7})
        for (const int b : {0, 1, 2, 4, 5, 6, 7})
            if (a < b) {
                EXPECT_NE(at(a), at(b)) << kinds[a].name << " and " << kinds[b].name;
            }
    SceneObject& head = w.create("head", w.find("player"));
    head.tag = "head"; // a head hit volume is the character's, not a zombie's
    EXPECT_EQ(kind_color(head), at(0));
}
