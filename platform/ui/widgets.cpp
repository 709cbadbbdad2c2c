/*
 * Holds the widget behaviour that is more than plain state: fill limits, grid placement and button
 * presses. A grid rewrites its children's Rects and local positions, which the layout functions
 * then read, and a press ends in a send to the target object.
 */
#include "platform/ui/widgets.h"

#include "platform/core/registry.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"

#include <algorithm>
#include <cmath>

PLAT_COMPONENT_IN(plat, Rect)
PLAT_COMPONENT_IN(plat, Text)
PLAT_COMPONENT_IN(plat, Image)
PLAT_COMPONENT_IN(plat, Canvas)
PLAT_COMPONENT_IN(plat, GridLayout)
PLAT_COMPONENT_IN(plat, Button)

namespace plat {

// Limited on reading as well as in the setter, because describe() exposes the raw field. NaN is
// tested first since std::clamp would pass it through.
float Image::fill_amount() const {
    return std::isnan(fill_) ? 0.0f : std::clamp(fill_, 0.0f, 1.0f);
}

void Image::set_fill_amount(float v) {
    fill_ = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

Vec2 GridLayout::container_size() const {
    const Rect* r = get<Rect>();
    return r ? r->size : Vec2{};
}

// n cells need only n - 1 gaps, so one spacing is added to the width: 320 wide with cells of 100
// and spacing 10 gives 330 / 110 = 3 columns. The negated tests also catch NaN, and the cap keeps
// the cast within int.
int GridLayout::columns() const {
    const float w = container_size().x;
    const float step = cell_size.x + spacing.x;
    if (!(w > 0) || !(step > 0)) return 1;
    const float n = std::floor((w + spacing.x) / step);
    return n >= 1 ? static_cast<int>(std::min(n, 1e6f)) : 1;
}

// Children that are inactive or lack a Rect take no cell, so the later ones close up. In a 320 x
// 200 container with those cells, the second child, centre-anchored, lands at x = -160 + 110 + 50
// = 0 and y = 100 - 50 = 50.
void GridLayout::arrange() {
    const Vec2 box = container_size();
    const int cols = columns();
    int i = 0;
    for (SceneObject* child : object().children()) {
        if (!child->active_self()) continue;
        Rect* r = child->get<Rect>();
        if (!r) continue;
        const int col = i % cols, row = i / cols;
        ++i;
        r->size = cell_size;
        // Cell centres are measured from the container's centre; a child anchored elsewhere is
        // moved by the difference so that it still lands in its cell.
        child->local_position.x = -box.x / 2 + static_cast<float>(col) * (cell_size.x + spacing.x) +
                                  cell_size.x / 2 - (r->anchor.x - 0.5f) * box.x;
        child->local_position.y = box.y / 2 - static_cast<float>(row) * (cell_size.y + spacing.y) -
                                  cell_size.y / 2 - (r->anchor.y - 0.5f) * box.y;
    }
}

int Button::press() {
    World& w = world();
    if (!active_and_enabled() || !interactable) {
        w.log().write("button " + object().name + " pressed while it cannot be: ignored");
        return 0;
    }
    SceneObject* t = target.get();
    if (!t || t->is_destroyed()) {
        w.log().write("button " + object().name + " has no target for " + operation);
        return 0;
    }
    Args args;
    args.reserve(arguments.size());
    for (const std::string& a : arguments) args.emplace_back(a);
    const int took = t->send(operation, args);
    if (took == 0)
        w.log().write("button " + object().name + ": nothing on " + t->name + " took " + operation);
    return took;
}

} // namespace plat
