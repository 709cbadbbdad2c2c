#include "platform/ui/layout.h"

#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/render/screen.h"
#include "platform/ui/widgets.h"

namespace plat {

namespace {
UiBox parent_box(const SceneObject& o) {
    return o.parent() ? ui_box(*o.parent()) : ui_screen_box();
}

// The point of the parent's rectangle that the object's local position is measured from.
Vec2 origin_in(const SceneObject& o, const UiBox& parent) {
    const Rect* r = o.get<Rect>();
    if (!r) return parent.centre;
    return {parent.centre.x + (r->anchor.x - 0.5f) * parent.size.x,
            parent.centre.y + (r->anchor.y - 0.5f) * parent.size.y};
}
} // namespace

UiBox ui_screen_box() {
    World* w = World::current();
    if (!w) return {{640, 360}, {1280, 720}};
    const Screen& s = w->service<Screen>();
    const Vec2 size{static_cast<float>(s.width()), static_cast<float>(s.height())};
    return {{size.x / 2, size.y / 2}, size};
}

UiBox ui_box(const SceneObject& o) {
    const UiBox parent = parent_box(o);
    const Vec2 from = origin_in(o, parent);
    const Vec2 centre{from.x + o.local_position.x, from.y + o.local_position.y};
    const Rect* r = o.get<Rect>();
    return {centre, r ? r->size : parent.size};
}

Vec3 ui_screen_point(const SceneObject& o) {
    const UiBox b = ui_box(o);
    return {b.centre.x, b.centre.y, 0};
}

void ui_place_at(SceneObject& o, Vec3 screen_point) {
    const Vec2 from = origin_in(o, parent_box(o));
    o.local_position.x = screen_point.x - from.x;
    o.local_position.y = screen_point.y - from.y;
}

} // namespace plat
