// Widgets set and read as the HUD uses them, a grid that lays out its cells, and the overlay's draws.
#include "platform/core/world.h"
#include "platform/data/data.h"
#include "platform/ui/overlay.h"
#include "platform/ui/widgets.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace plat;

namespace {
// Draws a background and one blip per frame, as a radar does.
class radar : public Component, public OverlayListener {
public:
    // Three draws are asked for in each frame, and the last has an empty picture name. The test
    // below expects it to be dropped and the first two kept in this order.
    void on_overlay() override {
        Overlay& o = world().service<Overlay>();
        o.draw_picture({10, 20, 200, 100}, {"radarBG"});
        o.draw_picture({60, 70, 24, 24}, {"blip"});
        o.draw_picture({0, 0, 24, 24}, {}); // not configured
    }
};
PLAT_COMPONENT(radar)
} // namespace

TEST(Widgets, SetAndRead) {
    World world;
    SceneObject& hud = world.create("hud");
    Canvas& canvas = hud.add<Canvas>();
    SceneObject& label = world.create("label", &hud);
    Text& text = label.add<Text>();
    Rect& rect = label.add<Rect>();
    Image& bar = label.add<Image>();

    text.text = " Graphics : High";
    text.color = Color::red();
    rect.size = {120, 30};
    // The Rect has no position of its own: what is set through it is read back from the object's
    // local_position too.
    rect.set_local_position({0, -25, 0});
    bar.sprite = {"fill"};
    EXPECT_EQ(text.text, " Graphics : High");
    EXPECT_EQ(text.color, Color::red());
    EXPECT_EQ(label.local_position, (Vec3{0, -25, 0}));
    EXPECT_EQ(rect.local_position(), (Vec3{0, -25, 0}));

    // The amount is held between 0 and 1: 1.5 reads as 1 and -1 as 0. NaN needs a rule of its own,
    // since comparisons with it are false and a plain range check could let it through; it reads
    // as 0.
    const struct { float given, read; } fills[] = {{0.25f, 0.25f}, {1.5f, 1}, {-1, 0}, {std::nanf(""), 0}};
    for (const auto& f : fills) {
        bar.set_fill_amount(f.given);
        EXPECT_EQ(bar.fill_amount(), f.read) << f.given;
    }
    bar.set_enabled(false);
    canvas.set_enabled(false);
    EXPECT_FALSE(bar.enabled());
    EXPECT_FALSE(canvas.active_and_enabled());
    // Disabling the parent's Canvas doesn't change the state of components on its children, so
    // code that must know whether a text is visible can't rely on this flag alone.
    EXPECT_TRUE(text.active_and_enabled());
}

TEST(Widgets, GridLaysOutCellsThatFitTheContainer) {
    World world;
    SceneObject& list = world.create("rooms");
    // The cell size taken from this container is 300 / 2 = 150 by 200 / 4 = 50.
    list.add<Rect>().size = {300, 200};
    GridLayout& grid = list.add<GridLayout>();
    // As the room list sizes it: two columns and four rows that fill the container.
    grid.cell_size = {grid.container_size().x / 2, grid.container_size().y / 4};
    std::vector<SceneObject*> rows;
    for (int i = 0; i < 5; ++i) {
        rows.push_back(&world.create("entry", &list));
        rows.back()->add<Rect>();
    }
    // Entries 0, 2, 3 and 4 therefore take the first four cells.
    rows[1]->set_active(false); // hidden entries leave no gap
    // The cells are placed during a step, so positions are read only after it.
    world.step(0.1f);
    EXPECT_EQ(grid.columns(), 2);
    EXPECT_EQ(rows[0]->get<Rect>()->size, (Vec2{150, 50}));
    // Positions are measured from the container's centre to the cell's centre. The left edge is at
    // -150 and the top at 100, so the first cell sits at -150 + 75 = -75 and 100 - 25 = 75. The
    // next column is 150 to the right and the next row 50 lower, at y 25.
    EXPECT_EQ(rows[0]->local_position, (Vec3{-75, 75, 0}));
    EXPECT_EQ(rows[2]->local_position, (Vec3{75, 75, 0}));
    EXPECT_EQ(rows[3]->local_position, (Vec3{-75, 25, 0}));
    EXPECT_EQ(rows[4]->local_position, (Vec3{75, 25, 0}));
}

TEST(Overlay, DrawsAreRecordedPerFrame) {
    World world;
    SceneObject& r = world.create("radar");
    r.add<radar>();
    world.step(0.1f);
    Overlay& overlay = world.service<Overlay>();
    // Two of the radar's three draws are recorded. The test stops here if not, because the lines
    // below index them.
    ASSERT_EQ(overlay.draws().size(), 2u);
    EXPECT_EQ(overlay.draws()[0].picture.name, "radarBG");
    EXPECT_EQ(overlay.draws()[0].rect, (OverlayRect{10, 20, 200, 100}));
    EXPECT_EQ(overlay.draws()[1].picture.name, "blip");

    world.step(0.1f);
    EXPECT_EQ(overlay.draws().size(), 2u) << "last frame's draws are gone, this frame's are there";
    // The empty draw was skipped in both steps but logged once, so a picture that isn't configured
    // doesn't fill the log.
    EXPECT_EQ(world.log().count("overlay: a draw without a picture skipped"), 1);

    // An inactive object's listener isn't called, and the earlier draws are still cleared, so the
    // list ends up empty.
    r.set_active(false);
    world.step(0.1f);
    EXPECT_TRUE(overlay.draws().empty());
}

TEST(Widgets, ConfiguredFromLevelData) {
    World world;
    // In this format "enabled" stands beside a component's "type", and "position" belongs to the
    // object, while the component's own values go under "fields".
    const char* level =
        R"({"objects": [{"name": "hud", "components": [{"type": "Canvas", "enabled": false}], "children": [
        {"name": "hp", "position": [10, 20, 0], "components": [
            {"type": "Rect", "fields": {"size": [200, 16]}},
            {"type": "Image", "fields": {"sprite": "bar", "color": [1, 0, 0], "fill_amount": 0.5}},
            {"type": "Text", "fields": {"text": "100", "color": [0, 1, 0, 0.5]}}]},
        {"name": "grid", "components": [{"type": "GridLayout", "fields": {"cell_size": [64, 32], "spacing": [4, 4]}}]}]}]})";
    std::string error;
    ASSERT_TRUE(data::load_scene_text(world, level, "level", ".", &error)) << error;
    SceneObject* hp = world.find("hud/hp");
    ASSERT_NE(hp, nullptr);
    EXPECT_FALSE(world.find("hud")->get<Canvas>()->enabled());
    EXPECT_EQ(hp->get<Rect>()->size, (Vec2{200, 16}));
    EXPECT_EQ(hp->get<Rect>()->local_position(), (Vec3{10, 20, 0}));
    EXPECT_EQ(hp->get<Image>()->sprite.name, "bar");
    // A colour may be given as three numbers or four. Three give the same alpha as Color::red(),
    // and the fourth number in the text's colour sets it to 0.5.
    EXPECT_EQ(hp->get<Image>()->color, Color::red());
    EXPECT_EQ(hp->get<Image>()->fill_amount(), 0.5f);
    EXPECT_EQ(hp->get<Text>()->text, "100");
    EXPECT_EQ(hp->get<Text>()->color, (Color{0, 1, 0, 0.5f}));
    EXPECT_EQ(world.find("hud/grid")->get<GridLayout>()->cell_size, (Vec2{64, 32}));
}
