// UI widgets as components. Whether one shows is its component's enabled flag and its object's
// active flag; drawing them is the desktop's business, so headless they are plain state.
//
// UI space is pixels with the origin at the bottom-left corner of the screen and y up, exactly like
// screen points (platform/render/camera.h), so a point a camera projects can be used as it is.
// A UI object's place is its local position (x, y; z unused) measured from its anchor, a point of
// its parent's rectangle in fractions of that rectangle's size: (0, 0) its bottom-left corner,
// (0.5, 0.5) its centre (the default), (1, 1) its top-right corner. The parent's rectangle is the
// parent's Rect, placed the same way; a parent without a Rect spans its own parent's rectangle
// (moved by its local position); above the topmost object lies the whole screen. An object without
// a Rect measures from its parent's centre. Rotation and scale are not used in UI space.
// platform/ui/layout.h turns places into screen points and back.
#pragma once

#include "platform/core/component.h"
#include "platform/core/fields.h"
#include "platform/core/math.h"
#include "platform/core/scene_object.h"

#include <string>
#include <vector>

namespace plat {

class Rect : public Component {
public:
    Vec2 size;
    Vec2 anchor{0.5f, 0.5f}; // fractions of the parent's rectangle; see the top of this file
    void describe(Fields& f) override { f("size", size)("anchor", anchor); }

    [[nodiscard]] Vec3 local_position() const { return object().local_position; }
    void set_local_position(Vec3 p) { object().local_position = p; }
};

class Text : public Component {
public:
    std::string text;
    Color color = Color::white();
    bool editable = false; // an input field: the desktop lets the player type into `text`
    void describe(Fields& f) override { f("text", text)("color", color)("editable", editable); }
};

// A pressable widget bound to a named operation: pressing it sends `operation` with `arguments`
// (strings) to the components of `target`, locally; screen bindings never go over the network.
class Button : public Component {
public:
    Ref<SceneObject> target;
    std::string operation;
    std::vector<std::string> arguments;
    bool interactable = true;
    void describe(Fields& f) override {
        f("target", target)("operation", operation)("arguments", arguments)("interactable", interactable);
    }

    // How many components took the call: 0 (logged) when the button is hidden or not interactable,
    // its target is gone, or nothing there has the operation.
    int press();
};

class Image : public Component {
public:
    Picture sprite;
    Color color = Color::white();
    void describe(Fields& f) override { f("sprite", sprite)("color", color)("fill_amount", fill_); }

    // The filled fraction, 0..1 (a value that is not a number counts as 0).
    [[nodiscard]] float fill_amount() const;
    void set_fill_amount(float v);

private:
    float fill_ = 1;
};

class Canvas : public Component {};

// Lays its active children with a Rect out in rows of equal cells, every frame after the updates:
// left to right, top to bottom, as many columns as fit the container's width (at least one).
class GridLayout : public Component {
public:
    Vec2 cell_size{100, 100};
    Vec2 spacing;
    void describe(Fields& f) override { f("cell_size", cell_size)("spacing", spacing); }
    void on_late_update() override { arrange(); }

    // The size of the Rect on this object (zero without one).
    [[nodiscard]] Vec2 container_size() const;
    [[nodiscard]] int columns() const;
    void arrange();
};

} // namespace plat
