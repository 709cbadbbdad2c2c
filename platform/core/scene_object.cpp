/*
 * Keeps the object tree, the effective active flags and the world transforms in step as objects
 * are moved, switched or given components. Local transforms are what is stored; world values are
 * worked out on demand along the parent chain through a stamped cache, and the world-space setters
 * convert back to local values. Changes of activity and new components are passed on to the world
 * only for scene objects, not for stored templates. Named operations are looked up through the
 * type of each component and called with checked arguments.
 */
#include "platform/core/scene_object.h"

#include "platform/core/log.h"
#include "platform/core/world.h"

#include <algorithm>
#include <cstring>

namespace plat {

SceneObject::SceneObject(World& world, std::string n) : name(std::move(n)), world_(&world) {}

// The Life record is shared, so a holder can still read that the object is gone after this memory
// has been freed.
SceneObject::~SceneObject() {
    life_->alive = false;
}

void SceneObject::set_layer(int layer) {
    if (layer < 0 || layer > 31) {
        world_->log().write("layer " + std::to_string(layer) + " out of range 0..31 on " + name + ", kept " +
                            std::to_string(layer_));
        return;
    }
    layer_ = layer;
}

// Relies on the parent's flag being up to date, so it works from the top down. It stops where the
// result is unchanged: if a parent goes inactive, a child that was already switched off itself
// stays false, and nothing below it needs a visit.
void SceneObject::refresh_hierarchy_flag() {
    const bool now = active_ && (!parent_ || parent_->active_in_hierarchy_);
    if (now == active_in_hierarchy_) return;
    active_in_hierarchy_ = now;
    for (SceneObject* c : children_) c->refresh_hierarchy_flag();
}

void SceneObject::set_active(bool on) {
    if (active_ == on) return;
    active_ = on;
    refresh_hierarchy_flag(); // the whole subtree, before any call-back looks
    if (!template_) world_->refresh_active(*this);
}

SceneObject* SceneObject::root() {
    SceneObject* o = this;
    while (o->parent_) o = o->parent_;
    return o;
}

bool SceneObject::is_descendant_of(const SceneObject* other) const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (o == other) return true;
    return false;
}

void SceneObject::set_parent(SceneObject* parent, bool keep_world) {
    if (parent == parent_) return;
    // is_descendant_of counts the object itself, so this also refuses self-parenting. A cycle
    // would make root() and the world transform walk forever.
    if (parent && parent->is_descendant_of(this)) {
        world_->log().write("cannot parent " + name + " under its own child " + parent->name);
        return;
    }
    if (parent && parent->template_ != template_) {
        world_->log().write("cannot parent " + name + " across a stored template and the scene");
        return;
    }
    // Read before parent_ changes, because both are derived from the current parent chain.
    const Vec3 wp = position();
    const Quat wr = rotation();
    const bool was_root = parent_ == nullptr;
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    }
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    refresh_hierarchy_flag();
    world_->reparented(this, was_root);
    // Only position and rotation are restored. local_scale stays as it was, so the world scale can
    // change with the new parent.
    if (keep_world) {
        set_position(wp);
        set_rotation(wr);
    }
    if (!template_) world_->refresh_active(*this);
}

// Each step takes the first live child with that name and never backtracks: with two children
// called "arm", "arm/hand" fails if only the second has a "hand". An empty path gives null, not
// this object.
SceneObject* SceneObject::find_child(std::string_view path) const {
    const SceneObject* cur = this;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        const SceneObject* next = nullptr;
        for (const SceneObject* c : cur->children_)
            if (c->name == part && !c->is_destroyed()) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        cur = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return cur == this ? nullptr : const_cast<SceneObject*>(cur);
}

SceneObject* SceneObject::find_descendant(std::string_view n) const {
    for (SceneObject* c : children_) {
        if (c->name == n && !c->is_destroyed()) return c;
        if (SceneObject* d = c->find_descendant(n)) return d;
    }
    return nullptr;
}

namespace {
// Bits rather than ==, since a NaN never equals itself and would force a new computation on each
// read.
template <class T> bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
} // namespace

// The parent is brought up to date first, and its stamp tells whether it was remade. Say the child
// was made from parent stamp 5: moving the parent gives it stamp 8, the child sees 5 against 8 and
// is remade too, with a new stamp that its own children will notice.
const SceneObject::Cached& SceneObject::world_transform() const {
    Cached& c = cached_;
    const Cached* p = parent_ ? &parent_->world_transform() : nullptr;
    // Compared bit for bit, so a cached value is exactly what a fresh computation would give.
    if (c.stamp != 0 && c.parent == parent_ && (!p || c.parent_stamp == p->stamp) &&
        same_bits(c.local_position, local_position) && same_bits(c.local_rotation, local_rotation) &&
        same_bits(c.local_scale, local_scale))
        return c;
    c.local_position = local_position;
    c.local_rotation = local_rotation;
    c.local_scale = local_scale;
    c.parent = parent_;
    if (p) {
        c.parent_stamp = p->stamp;
        // Scale, then rotate, then move: under an unrotated parent at x = 10 with scale 2, a local
        // x of 1 lands at 12.
        c.position = p->position + p->rotation.rotate(plat::scale(local_position, p->scale));
        c.rotation = p->rotation * local_rotation;
        c.scale = plat::scale(p->scale, local_scale);
    } else {
        c.parent_stamp = 0;
        c.position = local_position;
        c.rotation = local_rotation;
        c.scale = local_scale;
    }
    // From the world, not the object: an object made where a freed one stood is never taken for it.
    c.stamp = world_->next_stamp();
    return c;
}

Vec3 SceneObject::transform_point(Vec3 local) const {
    return position() + rotation().rotate(plat::scale(local, lossy_scale()));
}

// Undoes transform_point in reverse order: with that same parent, world x 12 becomes 2 after the
// move and 1 after the scale. An axis with almost no scale gives 0 instead of dividing by it.
Vec3 SceneObject::inverse_transform_point(Vec3 world) const {
    const Vec3 d = rotation().inverse().rotate(world - position());
    const Vec3 s = lossy_scale();
    auto safe = [](float v, float by) { return std::fabs(by) < 1e-8f ? 0.0f : v / by; };
    return {safe(d.x, s.x), safe(d.y, s.y), safe(d.z, s.z)};
}

void SceneObject::set_position(Vec3 p) {
    local_position = parent_ ? parent_->inverse_transform_point(p) : p;
}

void SceneObject::set_rotation(Quat q) {
    // World rotation is parent times local, so the parent's inverse goes on the left. Normalizing
    // keeps rounding errors from building up over repeated calls.
    local_rotation = parent_ ? (parent_->rotation().inverse() * q).normalized() : q.normalized();
}

void SceneObject::look_at(Vec3 target, Vec3 up) {
    const Vec3 d = target - position();
    // Closer than about a millionth of a unit there is no usable direction, so the rotation is
    // left alone.
    if (d.sqr_length() < 1e-12f) return;
    set_rotation(Quat::look_rotation(d, up));
}

Component& SceneObject::add_component(std::unique_ptr<Component> c, const ComponentType* type) {
    Component& ref = *c;
    // Without a given type, the registry is asked by the dynamic type. If it has none, the index
    // becomes -1, and typed lookups fall back to a plain dynamic_cast.
    if (!type) type = Registry::find(typeid(ref));
    ref.object_ = this;
    ref.type_ = type;
    ref.type_index_ = type ? type->index : -1;
    ref.in_scene_ = !template_;
    components_.push_back(std::move(c));
    // Comes last, so the world receives a component that already has its object and type and is in
    // the list.
    if (!template_) world_->adopt_component(ref);
    return ref;
}

Component* SceneObject::get_by_type(const ComponentType* t) const {
    if (!t) return nullptr;
    for (const auto& c : components_)
        if (!c->destroyed() && t->is(c.get())) return c.get();
    return nullptr;
}

int SceneObject::send(std::string_view op, const Args& args) {
    World::Scope scope(*world_); // an entry point from outside a frame resolves in this world
    int took = 0;
    // Index loop: an operation may add components to this object.
    for (size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i].get();
        if (c->destroyed() || !c->type()) continue;
        const OpInfo* info = c->type()->op(op);
        // Only components that accepted the arguments are counted; a mismatch is logged and the
        // loop goes on to the next one.
        if (info && run_operation(*c, *info, op, args)) ++took;
    }
    return took;
}

bool run_operation(Component& c, const OpInfo& info, std::string_view op, const Args& args) {
    if (info.call(c, args)) return true;
    std::string got;
    for (const Value& v : args) {
        if (!got.empty()) got += ',';
        got += value_kind(v);
    }
    c.world().log().write("operation " + std::string(op) + " on " + c.object().name + " takes (" +
                          info.signature + "), got (" + got + "): dropped");
    return false;
}

} // namespace plat
