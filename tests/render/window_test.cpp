// The built-in level drawn offscreen and read back: the character where the camera projects it,
// the ground below, and a widget's text. Skipped only where no OpenGL context can be made.
#include "platform/core/registry.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/render/camera.h"
#include "platform/render/screen.h"
#include "platform/render/window.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "tests/support/level_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

using namespace plat;

// The GL driver's own allocations kept until exit are its business, not leaks of ours; only stacks
// through the driver's libraries are let through.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its plain C name, hence extern "C", and reads one
    // pattern per line. A pattern hides a leak when it matches a frame of the allocation's stack.
    return "leak:libEGL_mesa.so\nleak:libGLX_mesa.so\nleak:swrast_dri.so\nleak:kms_swrast_dri.so\n"
           "leak:libgallium\nleak:libLLVM\nleak:libglapi.so\n";
}

namespace {
// The window is declared after the world, so it is destroyed first, while the world it was opened
// with and whose log it was given still exists.
struct Drawn : ::testing::Test {
    World world;
    std::unique_ptr<Window> window;

    void SetUp() override {
        WindowOptions o;
        o.offscreen = true;
        o.width = 640, o.height = 360;
        window = Window::open(world.log(), o);
        const auto& lines = world.log().lines();
        // A skip in SetUp also keeps the test's body from running, so the tests can use window
        // without checking it for null. The last log line, if there is one, goes into the message.
        if (!window)
            GTEST_SKIP() << "no OpenGL 3.3 context can be made here: " << (lines.empty() ? "" : lines.back());
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            // A failed ASSERT returns from this helper only, not from the test that called it.
            ASSERT_TRUE(window->poll(world, 1.0f / 60));
            world.step(1.0f / 60);
        }
    }
};

bool bluish(std::array<uint8_t, 4> p) {
    // The channels are compared with each other rather than with fixed values, so light and shade
    // matter less. (60, 90, 120) passes, as 120 > 100 and 120 > 110. The sums are done in int, so
    // 250 + 40 doesn't wrap round.
    return p[2] > p[0] + 40 && p[2] > p[1] + 20;
}
bool olive(std::array<uint8_t, 4> p) {
    // (90, 100, 60) passes: green is at least red and more than 15 above blue. The floor of 40 on
    // red rejects near-black pixels.
    return p[1] >= p[0] && p[1] > p[2] + 15 && p[0] > 40;
}
} // namespace

TEST_F(Drawn, TheCharacterStandsOnTheGroundAndAWidgetsTextIsDrawn) {
    ASSERT_TRUE(fixture::load_built_in_level(world));
    frames(3);
    world.find("game_manager")->send("beginsingleplayer");
    frames(120); // the loading screen lifts once the pool is ready
    const std::vector<SceneObject*> players = world.find_with_tag("Player");
    ASSERT_FALSE(players.empty());
    const SceneObject& hero = *players.front();

    // Our own camera, behind and above the character, so the test does not hang on the rig's tuning.
    SceneObject& eye = world.create("test eye");
    Camera& cam = eye.add<Camera>();
    eye.set_position(hero.position() + Vec3{0, 2.5f, -5});
    eye.look_at(hero.position() + Vec3{0, 0.9f, 0});
    world.service<Screen>().set_main_camera(&cam);

    SceneObject& label = world.create("label");
    label.add<Canvas>();
    label.local_position = {-200, 120, 0};
    label.add<Rect>().size = {200, 40};
    Text& text = label.add<Text>();
    text.text = "WAVE 1";
    text.color = {1, 0, 1};

    frames(1);
    window->draw(world, true);
    const Pixels& px = window->pixels();
    ASSERT_EQ(px.width, 640);
    ASSERT_EQ(px.height, 360);

    World::Scope scope(world);
    const Vec3 body = cam.world_to_screen(hero.position() + Vec3{0, 0.9f, 0});
    const Vec3 below = cam.world_to_screen(hero.position() + Vec3{0, 0, -1.5f});
    ASSERT_GT(body.z, 0);
    EXPECT_TRUE(bluish(px.at_ui(static_cast<int>(body.x), static_cast<int>(body.y))))
        << "the character's colour at its projection";
    EXPECT_TRUE(olive(px.at_ui(static_cast<int>(below.x), static_cast<int>(below.y))))
        << "the ground below it";

    const UiBox box = ui_box(label);
    int magenta = 0;
    for (int y = static_cast<int>(box.centre.y - 20); y < static_cast<int>(box.centre.y + 20); ++y)
        for (int x = static_cast<int>(box.centre.x - 100); x < static_cast<int>(box.centre.x + 100); ++x) {
            const auto p = px.at_ui(x, y);
            if (p[0] > 200 && p[2] > 200 && p[1] < 80) ++magenta;
        }
    EXPECT_GT(magenta, 50) << "the text's pixels inside its rectangle";
    // The status panel's stock with infinite ammunition, accents and a sign: all in the font.
    EXPECT_TRUE(window->font_draws("30/\xE2\x88\x9E  Caf\xC3\xA9 \xE2\x86\x92 100%"));
    EXPECT_FALSE(window->font_draws("\xF0\x9F\x98\x80")) << "a face is beyond the font";

    const std::string path = ::testing::TempDir() + "holdout_frame.png";
    ASSERT_TRUE(window->save_png(path));
    std::ifstream png(path, std::ios::binary);
    char magic[4] = {};
    png.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    std::remove(path.c_str());
}

TEST_F(Drawn, DrawCallsDoNotGrowWithTheNumberOfBoxes) {
    SceneObject& eye = world.create("eye");
    eye.tag = "MainCamera";
    eye.add<Camera>();
    // Crates add up over calls: the second call draws 1 + 99 = 100 of them. They stand in rows of
    // ten, so i = 23 is placed at x = 3 - 5 = -2 and z = 10 + 2 = 12.
    auto crates = [&](int n) {
        for (int i = 0; i < n; ++i) {
            SceneObject& c = world.create("crate");
            c.set_position({static_cast<float>(i % 10) - 5, 0, 10 + static_cast<float>(i / 10)});
            c.add<BoxCollider>();
        }
        window->draw(world);
        return window->scene_draw_calls();
    };
    const int one = crates(1);
    EXPECT_EQ(crates(99), one);
}

namespace {
// What the level binds a screen button to.
class press_probe : public Component {
public:
    int presses = 0;
    // The name given here is the string a Button's operation must hold to reach the method.
    static void operations(Ops<press_probe>& o) { o("pressed", &press_probe::pressed); }
    void pressed() { ++presses; }
};
PLAT_COMPONENT(press_probe)
} // namespace

TEST_F(Drawn, AClickOnAButtonCallsItsOperationAndNothingElseDoes) {
    SceneObject& canvas = world.create("canvas");
    Canvas& c = canvas.add<Canvas>();
    press_probe& probe = canvas.add<press_probe>();
    SceneObject& b = world.create("button", &canvas);
    b.local_position = {100, -50, 0};
    b.add<Rect>().size = {120, 40};
    Button& button = b.add<Button>();
    button.target = Ref<SceneObject>(&canvas);
    button.operation = "pressed";
    window->draw(world);
    // The lambda keeps the scope open for this one call, so it has ended before the presses below.
    const UiBox box = [&] {
        World::Scope scope(world);
        return ui_box(b);
    }();

    // The button is 120 wide, so its edge is 60 from the centre: 50 is inside and 70 is outside.
    EXPECT_TRUE(window->press_at(world, box.centre.x + 50, box.centre.y));
    EXPECT_EQ(probe.presses, 1);
    EXPECT_FALSE(window->press_at(world, box.centre.x + 70, box.centre.y)) << "beside it";
    c.set_enabled(false); // the canvas hides
    window->draw(world);
    EXPECT_FALSE(window->press_at(world, box.centre.x, box.centre.y));
    // The count is still 1, so neither refused press reached the probe.
    EXPECT_EQ(probe.presses, 1);
}
