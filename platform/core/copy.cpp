// Copies of scene objects and templates: the tree, references re-pointed, records of their own.
#include "platform/core/world.h"

namespace plat {

SceneObject* World::copy_tree(const SceneObject& src, SceneObject* parent, bool as_template,
                              std::vector<std::pair<const SceneObject*, SceneObject*>>& map) {
    SceneObject& dst = as_template ? create_template_object(src.name, parent) : create(src.name, parent);
    dst.tag = src.tag;
    dst.layer_ = src.layer_;
    dst.active_ = src.active_;
    dst.local_position = src.local_position;
    dst.local_rotation = src.local_rotation;
    dst.local_scale = src.local_scale;
    map.emplace_back(&src, &dst);
    for (const auto& c : src.components_) {
        if (c->destroyed()) continue;
        const ComponentType* t = c->type();
        if (!t || !t->copy) {
            plat::log("component on " + src.name + " cannot be copied: left out of the copy");
            continue;
        }
        auto copy = t->copy(*c);
        dst.add_component(std::move(copy), t);
    }
    for (const SceneObject* ch : src.children_)
        if (!ch->is_destroyed()) copy_tree(*ch, &dst, as_template, map);
    return &dst;
}

namespace {
// Points references into the copied hierarchy at the copies, and gives the copies their own
// configured records; everything else is left alone.
class Remapper final : public FieldVisitor {
public:
    explicit Remapper(const std::vector<std::pair<const SceneObject*, SceneObject*>>& map) : map_(map) {}
    void field(const char*, bool&) override {}
    void field(const char*, int&) override {}
    void field(const char*, float&) override {}
    void field(const char*, std::string&) override {}
    void field(const char*, Vec2&) override {}
    void field(const char*, Vec3&) override {}
    void field(const char*, Quat&) override {}
    void field(const char*, Color&) override {}
    void field_enum(const char*, int32_t&, std::span<const char* const>) override {}
    void field(const char*, Ref<SceneObject>& v) override {
        if (SceneObject* m = mapped(v.get())) v = Ref<SceneObject>(m);
    }
    void field_component(const char*, ComponentRefAccess& v) override {
        Component* c = v.get();
        if (!c) return;
        SceneObject* m = mapped(c->object_ptr());
        if (!m) return;
        // The same component by position among the object's components.
        const auto& from = c->object().components();
        for (size_t i = 0; i < from.size(); ++i)
            if (from[i].get() == c && i < m->components().size()) v.set(m->components()[i].get());
    }
    void field(const char*, Template& v) override {
        if (SceneObject* m = mapped(v.obj.get())) v.obj = Ref<SceneObject>(m);
    }
    void field(const char*, Picture&) override {}
    void field(const char*, Sound&) override {}
    void field_list(const char*, ListAccess& v) override {
        Fields f(*this);
        for (size_t i = 0, n = v.size(); i < n; ++i) v.visit(i, f);
    }
    void field_record(const char*, RecordAccess& v) override {
        if (!v.present()) return;
        if (v.unshare) v.unshare(memo_);
        Fields f(*this);
        v.visit(f);
    }

private:
    SceneObject* mapped(const SceneObject* o) const {
        if (!o) return nullptr;
        for (const auto& [s, d] : map_)
            if (s == o) return d;
        return nullptr;
    }
    const std::vector<std::pair<const SceneObject*, SceneObject*>>& map_;
    SharedMemo memo_;
};
} // namespace

SceneObject* World::copy_into_scene(const SceneObject& source, SceneObject* parent, const Vec3* position,
                                    const Quat* rotation) {
    if (source.is_destroyed()) {
        plat::log("instantiate: the source " + source.name + " is destroyed");
        return nullptr;
    }
    if (parent && parent->is_template()) {
        plat::log("instantiate: cannot place a copy under the stored template " + parent->name);
        return nullptr;
    }
    Scope scope(*this);
    std::vector<std::pair<const SceneObject*, SceneObject*>> map;
    SceneObject* root = nullptr;
    {
        Building building(*this);
        root = copy_tree(source, parent, false, map);
        root->name = source.name + "(Clone)";
        // Placed before the copies wake, so that on_create sees where it is.
        if (position) root->set_position(*position);
        if (rotation) root->set_rotation(*rotation);
        Remapper remap(map);
        Fields f(remap);
        for (const auto& [s, d] : map)
            for (const auto& c : d->components_) c->describe(f);
    }
    return root;
}

SceneObject* World::instantiate(const SceneObject& source, SceneObject* parent) {
    return copy_into_scene(source, parent, nullptr, nullptr);
}

SceneObject* World::instantiate(const SceneObject& source, Vec3 position, Quat rotation,
                                SceneObject* parent) {
    return copy_into_scene(source, parent, &position, &rotation);
}

} // namespace plat
