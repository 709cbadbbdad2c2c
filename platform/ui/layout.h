// Where UI objects sit on the screen, by the convention written at the top of platform/ui/widgets.h:
// pixels, origin at the bottom-left corner, y up, a place measured from an anchor in the parent's
// rectangle. These are the only functions that know the rule; the desktop draws by them and the
// game places screen-space elements (name tags, a crosshair that follows recoil) through them.
#pragma once

#include "platform/core/math.h"

namespace plat {

class SceneObject;
class Button;

// A rectangle in screen pixels: its centre and its size.
struct UiBox {
    Vec2 centre;
    Vec2 size;
    bool operator==(const UiBox&) const = default;
};

// The whole screen of the current world (1280 x 720 headless).
[[nodiscard]] UiBox ui_screen_box();
// The rectangle of a UI object: its Rect's size at its place; without a Rect, its parent's
// rectangle moved by its local position.
[[nodiscard]] UiBox ui_box(const SceneObject& o);
// The screen point (z = 0) at which a UI object's centre sits.
[[nodiscard]] Vec3 ui_screen_point(const SceneObject& o);
// Sets the local position so that the object's centre sits at a screen point (its z is ignored;
// the local z is kept).
void ui_place_at(SceneObject& o, Vec3 screen_point);

// Shown: active, and every Canvas on it or above it enabled.
[[nodiscard]] bool ui_shown(const SceneObject& o);
[[nodiscard]] bool ui_inside(const UiBox& b, Vec2 screen_point);
// The button a touch at a screen point lands on: the topmost (drawn last, depth first from the
// roots) shown, enabled and interactable one whose rectangle holds the point; null for none.
[[nodiscard]] Button* ui_button_at(Vec2 screen_point);
// A tap on the screen of the current world: presses the button there, if any. Returns how many
// components took its operation (0 when it landed on no button).
int ui_tap(Vec2 screen_point);

} // namespace plat
