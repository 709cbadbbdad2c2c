// UI widgets as components. Whether one shows is its component's enabled flag and its object's
// active flag; drawing them is the desktop's business, so headless they are plain state.
//
// UI space is pixels with y up, like screen points (platform/render/camera.h): a widget's place is
// its scene object's local position, relative to the centre of its parent's rectangle.
#pragma once

#include "platform/core/component.h"
#include "platform/core/fields.h"
#include "platform/core/math.h"
#include "platform/core/scene_object.h"

#include <string>

namespace plat {

class Rect : public Component {
public:
    Vec2 size;
    void describe(Fields& f) override { f("size", size); }

    [[nodiscard]] Vec3 local_position() const { return object().local_position; }
    void set_local_position(Vec3 p) { object().local_position = p; }
};

class Text : public Component {
public:
    std::string text;
    Color color = Color::white();
    void describe(Fields& f) override { f("text", text)("color", color); }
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
