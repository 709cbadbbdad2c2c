// Where UI objects sit on the screen, and buttons bound to operations.
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/screen.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
class counter : public Component {
public:
    std::string last;
    int calls = 0;
    // Each call registers one operation and returns something that can be called again, which lets
    // the two be chained. bump takes no argument and say takes one string.
    static void operations(Ops<counter>& o) { o("bump", &counter::bump)("say", &counter::say); }
    void bump() { ++calls; }
    void say(const std::string& s) { last = s; }
};
PLAT_COMPONENT(counter)
} // namespace

TEST(Layout, PlacesAreMeasuredFromAnchorsInTheParentsRectangle) {
    World w;
    World::Scope scope(w);
    w.service<Screen>().set_size(1000, 600);
    // On a screen of 1000 by 600 this object's centre is (500, 300), the point the panel's place
    // is measured from.
    SceneObject& screens = w.create("screens"); // no Rect: the whole screen
    SceneObject& panel = w.create("panel", &screens);
    panel.add<Rect>().size = {400, 200};
    // The panel's centre lands at (600, 350). With a size of 400 by 200 it spans 400 to 800 across
    // and 250 to 450 up, and the expected points below follow from these edges.
    panel.local_position = {100, 50, 0};
    SceneObject& corner = w.create("corner", &panel);
    Rect& r = corner.add<Rect>();
    r.size = {20, 20};
    const struct {
        Vec2 anchor;
        Vec3 local;
        Vec3 screen;
    } cases[] = {
        {{0.5f, 0.5f}, {0, 0, 0}, {600, 350, 0}}, // the panel's centre
        {{0, 0}, {0, 0, 0}, {400, 250, 0}},       // its bottom-left corner
        {{1, 1}, {-10, -10, 0}, {790, 440, 0}},   // inside its top-right corner
        {{0.5f, 1}, {0, 30, 0}, {600, 480, 0}},   // above its top edge
    };
    // The anchor picks a point of the panel as a fraction of its size, and the local position is
    // added to it. For anchor {1, 1} that point is (800, 450), and {-10, -10} moves it to (790,
    // 440).
    for (const auto& c : cases) {
        r.anchor = c.anchor;
        corner.local_position = c.local;
        EXPECT_EQ(ui_screen_point(corner), c.screen) << c.anchor.x << "," << c.anchor.y;
        // Placing at a screen point is the inverse.
        corner.local_position = {};
        // The local position was cleared just before, so a match can only come from what
        // ui_place_at computed.
        ui_place_at(corner, c.screen);
        EXPECT_EQ(corner.local_position, c.local);
    }
    // A box holds its centre and its full size, not two corners.
    EXPECT_EQ(ui_box(screens), (UiBox{{500, 300}, {1000, 600}}));
}

TEST(Layout, ACameraPointAndAUiPlaceAgree) {
    World w;
    World::Scope scope(w);
    SceneObject& cam_obj = w.create("camera");
    cam_obj.tag = "MainCamera";
    Camera& cam = cam_obj.add<Camera>();
    SceneObject& hud = w.create("hud");
    SceneObject& tag = w.create("tag", &w.create("tags", &hud));
    // The anchor is off centre on purpose: placing has to make up for it, or the tag would miss
    // the projected point. The parents between it and the screen have no Rect.
    tag.add<Rect>().anchor = {0.3f, 0.8f}; // any anchor
    for (const Vec3 world_point : {Vec3{0, 0, 10}, Vec3{3, 2, 10}, Vec3{-4, -1, 20}}) {
        const Vec3 p = cam.world_to_screen(world_point);
        ui_place_at(tag, p);
        const Vec3 at = ui_screen_point(tag);
        EXPECT_NEAR(at.x, p.x, 1e-3f);
        EXPECT_NEAR(at.y, p.y, 1e-3f);
    }
    // The point straight ahead is the screen's centre, which is where a centred UI object sits.
    EXPECT_NEAR(cam.world_to_screen({0, 0, 10}).x, ui_screen_point(hud).x, 1e-3f);
    EXPECT_NEAR(cam.world_to_screen({0, 0, 10}).y, ui_screen_point(hud).y, 1e-3f);
}

TEST(Buttons, APressCallsTheBoundOperationOnlyWhileTheButtonCanBePressed) {
    World w;
    World::Scope scope(w);
    counter& target = w.create("target").add<counter>();
    SceneObject& obj = w.create("button");
    Button& b = obj.add<Button>();
    b.target = &target.object();
    b.operation = "bump";
    // press returns how many components took the operation, so 1 means the counter was reached.
    EXPECT_EQ(b.press(), 1);
    b.operation = "say";
    b.arguments = {"Shop"};
    EXPECT_EQ(b.press(), 1);
    EXPECT_EQ(target.last, "Shop");
    // The second press went to say alone, so bump has still run once.
    EXPECT_EQ(target.calls, 1);

    b.interactable = false;
    EXPECT_EQ(b.press(), 0);
    b.interactable = true;
    obj.set_active(false);
    EXPECT_EQ(b.press(), 0);
    obj.set_active(true);
    b.operation = "nothing";
    // An operation the target doesn't have is no hard failure: the press returns 0 and the log
    // names the operation and the target.
    EXPECT_EQ(b.press(), 0);
    EXPECT_TRUE(w.log().contains("nothing on target took nothing"));
    // The button still refers to the destroyed object. After the step that reference counts as no
    // target, and the press returns 0 with a log line.
    w.destroy(&target.object());
    w.step(0.1f);
    EXPECT_EQ(b.press(), 0);
    EXPECT_TRUE(w.log().contains("has no target"));
}
