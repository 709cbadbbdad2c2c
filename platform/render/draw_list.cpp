#include "platform/render/draw_list.h"

#include "platform/core/registry.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/palette.h"
#include "platform/render/visual.h"

#include <algorithm>
#include <cmath>

PLAT_COMPONENT_IN(plat, Visual)

namespace plat {

namespace {
float max_abs(float a, float b) {
    return std::max(std::fabs(a), std::fabs(b));
}

// The rotation that turns the capsule's y axis onto `axis`.
Quat axis_turn(int axis) {
    // Which way along the axis the turn points does not matter, as a capsule looks the same from
    // both ends.
    if (axis == 0) return Quat::euler(0, 0, 90);
    if (axis == 2) return Quat::euler(90, 0, 0);
    return Quat::identity();
}

// A drawable object: active, and not switched off by its Renderer.
bool shown(const SceneObject& o) {
    if (!o.active_in_hierarchy() || o.is_destroyed()) return false;
    const Renderer* r = o.get<Renderer>();
    return !r || r->enabled();
}

// A character whose bones fall freely is a ragdoll: the bones are its body now, and the capsule it
// walked in (still there, so it can be found and hit) would stand over them.
bool falls_freely_below(const SceneObject& o) {
    // The search starts at the children, so a Rigidbody on the character itself does not count. An
    // inactive child rules out its whole branch.
    for (const SceneObject* ch : o.children()) {
        if (!ch->active_in_hierarchy()) continue;
        if (const Rigidbody* r = ch->get<Rigidbody>(); r && r->enabled() && !r->is_kinematic) return true;
        if (falls_freely_below(*ch)) return true;
    }
    return false;
}

bool gone_limp(const Collider& c) {
    return dynamic_cast<const CharacterController*>(&c) && falls_freely_below(c.object());
}

const Palette* palette_of(const World& w) {
    return w.find_first<Palette>([](const Palette* x) { return x->enabled(); });
}

Color palette_colour(const Palette* p, const SceneObject& o) {
    Color c = default_colour;
    if (p) p->colour_of(o, c);
    return c;
}

Color colour_of(const SceneObject& o, const Visual* v, const Palette* p) {
    if (const Renderer* r = o.get<Renderer>(); r && r->color != Color::white()) return r->color;
    if (v && v->color.a > 0) return v->color;
    return palette_colour(p, o);
}

void add_shape(const SceneObject& o, const ShapeDesc& s, Vec3 center, Color colour, bool unlit,
               const Component& owner, std::array<float, 4> key, std::vector<DrawItem>& out) {
    const Vec3 sc = o.lossy_scale();
    DrawItem d;
    d.position = o.transform_point(center);
    d.rotation = o.rotation();
    d.color = colour;
    d.unlit = unlit;
    switch (s.kind) {
    case ShapeDesc::Kind::box:
        d.kind = DrawItem::Kind::box;
        d.size = scale(s.size, {std::fabs(sc.x), std::fabs(sc.y), std::fabs(sc.z)});
        break;
    case ShapeDesc::Kind::sphere: {
        d.kind = DrawItem::Kind::sphere;
        // A sphere stays round under uneven scale: the largest axis sets the radius.
        const float r = s.radius * std::max(max_abs(sc.x, sc.y), std::fabs(sc.z));
        d.size = {2 * r, 2 * r, 2 * r};
        break;
    }
    case ShapeDesc::Kind::capsule: {
        d.kind = DrawItem::Kind::capsule;
        const int a = std::clamp(s.axis, 0, 2);
        const float along = a == 0 ? sc.x : a == 1 ? sc.y : sc.z;
        const float across = a == 0   ? max_abs(sc.y, sc.z)
                             : a == 1 ? max_abs(sc.x, sc.z)
                                      : max_abs(sc.x, sc.y);
        const float r = s.radius * across;
        // Radius 0.5 and height 2 along y under scale (1, 2, 1) give {1, 4, 1}. The length never
        // drops below the diameter, so a flattened capsule ends as a sphere.
        d.size = {2 * r, std::max(s.height * std::fabs(along), 2 * r), 2 * r};
        d.rotation = d.rotation * axis_turn(a);
        d.axis = a;
        break;
    }
    case ShapeDesc::Kind::mesh:
        if (!s.vertices || !s.indices || s.indices->empty()) return;
        d.kind = DrawItem::Kind::mesh;
        // Mesh vertices are already in the object's space, so center plays no part, and the scale
        // is passed on with its signs.
        d.position = o.position();
        d.vertices = s.vertices;
        d.indices = s.indices;
        d.scale = sc;
        d.owner = owner.life();
        d.key = key;
        break;
    case ShapeDesc::Kind::none:
        return;
    }
    if (!std::isfinite(d.position.x) || !std::isfinite(d.position.y) || !std::isfinite(d.position.z)) return;
    out.push_back(d);
}

void add_visual(const SceneObject& o, const Visual& v, const Palette* p, std::vector<DrawItem>& out) {
    ShapeDesc s;
    if (v.shape == "box") {
        s.kind = ShapeDesc::Kind::box;
        s.size = v.size;
    } else if (v.shape == "sphere") {
        s.kind = ShapeDesc::Kind::sphere;
        s.radius = v.radius;
    } else if (v.shape == "capsule") {
        s.kind = ShapeDesc::Kind::capsule;
        s.radius = v.radius;
        s.height = v.height;
        s.axis = v.direction;
    } else {
        return; // "none"; "colliders" is handled with the colliders
    }
    add_shape(o, s, v.center, colour_of(o, &v, p), v.unlit, v, {}, out);
}
} // namespace

Color kind_color(const SceneObject& o) {
    return palette_colour(palette_of(o.world()), o);
}

void collect_draw_items(World& w, std::vector<DrawItem>& out) {
    out.clear();
    const Palette* palette = palette_of(w);
    for (const Visual* v : w.find_all<Visual>())
        if (v->enabled() && shown(v->object())) add_visual(v->object(), *v, palette, out);
    for (const Collider* c : w.find_all<Collider>()) {
        if (c->is_trigger || !c->enabled() || gone_limp(*c)) continue;
        const SceneObject& o = c->object();
        const Visual* v = o.get<Visual>();
        if (v && v->enabled() && v->shape != "colliders") continue;
        if (!shown(o)) continue;
        const bool unlit = v && v->enabled() && v->unlit;
        add_shape(o, c->shape(), c->center, colour_of(o, v && v->enabled() ? v : nullptr, palette), unlit, *c,
                  c->shape_key(), out);
    }
}

} // namespace plat
