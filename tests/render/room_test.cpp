// Two games in a room, drawn offscreen: each shows the other's character as a figure of the other
// players' colour, and a player who dies falls as its ragdoll in the other game too. With
// HOLDOUT_SCREENSHOTS set to a folder, the frames are also written there as PNGs.
#include "combat/stats.h"
#include "platform/core/world.h"
#include "platform/net/hub.h"
#include "platform/net/net.h"
#include "platform/render/camera.h"
#include "platform/render/draw_list.h"
#include "platform/render/screen.h"
#include "platform/render/window.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

using namespace plat;

namespace {
bool cyanish(std::array<uint8_t, 4> p) {
    return p[1] > p[0] + 40 && p[2] > p[0] + 40;
}

struct Room : ::testing::Test {
    NetHub hub{3};
    World a{{1, "a"}}, b{{2, "b"}};
    std::unique_ptr<Window> window;

    void SetUp() override {
        WindowOptions o;
        o.offscreen = true;
        o.width = 640, o.height = 360;
        window = Window::open(a.log(), o);
        if (!window) GTEST_SKIP() << "no OpenGL 3.3 context can be made here";
        for (World* w : {&a, &b}) {
            fixture::LevelOptions level;
            level.hub = &hub;
            level.connect = true;
            level.waves = false;
            ASSERT_TRUE(fixture::load_built_in_level(*w, level));
        }
        frames(5);
        a.find("game_manager")->send("createroom");
        frames(5);
        b.find("game_manager")->send("join_game", {std::string("Game 1")});
        frames(60);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            for (World* w : {&a, &b}) {
                World::Scope s(*w);
                w->step(fixture::frame);
            }
    }
    const Pixels& draw(World& w, const char* name) {
        World::Scope s(w);
        EXPECT_TRUE(window->poll(w, fixture::frame));
        window->draw(w, true);
        if (const char* dir = std::getenv("HOLDOUT_SCREENSHOTS"))
            window->save_png(std::string(dir) + "/" + name + ".png");
        return window->pixels();
    }
    static SceneObject* tagged(World& w, const char* tag) {
        const auto all = w.find_with_tag(tag);
        return all.empty() ? nullptr : all.front();
    }
};
} // namespace

TEST_F(Room, EachGameShowsTheOtherAsAFigureAndADeathFallsInBoth) {
    SceneObject* other = tagged(a, "otherplayer"); // b's character, as a has it
    SceneObject* mine = tagged(b, "Player");
    ASSERT_NE(other, nullptr);
    ASSERT_NE(mine, nullptr);
    draw(a, "room_a");
    draw(b, "room_b");

    // a's own eye on b's character.
    Camera* eye = nullptr;
    {
        World::Scope s(a);
        SceneObject& o = a.create("test eye");
        eye = &o.add<Camera>();
        o.set_position(other->transform_point({0, 1.2f, 3}));
        o.look_at(other->transform_point({0, 0.9f, 0}));
        a.service<Screen>().set_main_camera(eye);
    }
    const Pixels& seen = draw(a, "room_a_sees_b");
    int cyan = 0;
    for (int y = 0; y < seen.height; ++y)
        for (int x = 0; x < seen.width; ++x) cyan += cyanish(seen.at_ui(x, y));
    EXPECT_GT(cyan, 400) << "b's character stands in a's view, in the other players' colour";

    auto highest = [&](World& w, const SceneObject& who) {
        World::Scope s(w);
        std::vector<DrawItem> items;
        collect_draw_items(w, items);
        float top = -1e9f;
        for (const DrawItem& d : items)
            if ((d.position - who.position()).length() < 2)
                top = std::max(top, d.position.y - who.position().y);
        return top;
    };
    const float standing = highest(a, *other);
    EXPECT_GT(standing, 1.4f);
    {
        World::Scope s(b);
        mine->get<stats>()->getdmg(1000);
    }
    frames(120);
    EXPECT_LT(highest(a, *other), standing - 0.6f) << "it lies on the ground in a's game too";
    EXPECT_LT(highest(b, *mine), standing - 0.6f);
    draw(a, "room_a_sees_b_fallen");
}
