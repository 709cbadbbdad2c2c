/*
 * Works out where UI objects lie by walking up their parents, and finds the button under a point.
 * ui_box and parent_box call each other up to the topmost object, whose parent rectangle is the
 * screen; placing and hit testing rest on the same two. Nothing is cached, so a moved parent or a
 * resized screen counts at the next call.
 */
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

// On a 1280 x 720 screen, a topmost object with anchor (1, 1) and local position (-60, -35)
// measures from (1280, 720), so its centre is (1220, 685).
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

// The inverse of ui_box for the centre: the same origin is subtracted, so the object's own size
// plays no part.
void ui_place_at(SceneObject& o, Vec3 screen_point) {
    const Vec2 from = origin_in(o, parent_box(o));
    o.local_position.x = screen_point.x - from.x;
    o.local_position.y = screen_point.y - from.y;
}

bool ui_shown(const SceneObject& o) {
    if (!o.active_in_hierarchy() || o.is_destroyed()) return false;
    for (const SceneObject* p = &o; p; p = p->parent())
        if (const Canvas* c = p->get<Canvas>(); c && !c->enabled()) return false;
    return true;
}

// Edges count as inside, so a point on the border shared by two boxes is in both.
bool ui_inside(const UiBox& b, Vec2 p) {
    return p.x >= b.centre.x - b.size.x / 2 && p.x <= b.centre.x + b.size.x / 2 &&
           p.y >= b.centre.y - b.size.y / 2 && p.y <= b.centre.y + b.size.y / 2;
}

namespace {
// A later hit overwrites `found`, which makes the last one visited the winner. An inactive object
// ends the search of its whole subtree, while children are searched even when the point is outside
// their parent's rectangle.
void find_button(const SceneObject& o, Vec2 p, Button*& found) {
    if (!o.active_self() || o.is_destroyed()) return;
    if (Button* b = o.get<Button>();
        b && b->enabled() && b->interactable && ui_shown(o) && ui_inside(ui_box(o), p))
        found = b;
    for (const SceneObject* c : o.children()) find_button(*c, p, found);
}
} // namespace

Button* ui_button_at(Vec2 p) {
    World* w = World::current();
    if (!w) return nullptr;
    Button* found = nullptr;
    for (const SceneObject* root : w->roots()) find_button(*root, p, found);
    return found;
}

int ui_tap(Vec2 p) {
    Button* b = ui_button_at(p);
    return b ? b->press() : 0;
}

} // namespace plat
