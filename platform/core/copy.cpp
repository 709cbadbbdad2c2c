// Copies of scene objects and templates: the tree, references re-pointed, records of their own.
#include "platform/core/world.h"

#include <unordered_map>

namespace plat {

// Each source object and component with its copy, so references are re-pointed by identity.
struct World::CopyMap {
    // A parent comes before its children; copy_into_scene describes the copied components in this
    // order.
    std::vector<std::pair<const SceneObject*, SceneObject*>> objects; // in copy order
    std::unordered_map<const SceneObject*, SceneObject*> object_of;
    std::unordered_map<const Component*, Component*> component_of;
};

// Copies one object, then its children recursively, leaving out destroyed components and children.
// References in the copies still point at the originals; the map filled here lets Remapper
// re-point them afterwards.
SceneObject* World::copy_tree(const SceneObject& src, SceneObject* parent, bool as_template, CopyMap& map) {
    SceneObject& dst = as_template ? create_template_object(src.name, parent) : create(src.name, parent);
    dst.tag = src.tag;
    dst.layer_ = src.layer_;
    dst.active_ = src.active_;
    // active_ was assigned directly above, so the flag is refreshed by hand, before components and
    // children are added.
    dst.refresh_hierarchy_flag();
    dst.local_position = src.local_position;
    dst.local_rotation = src.local_rotation;
    dst.local_scale = src.local_scale;
    map.objects.emplace_back(&src, &dst);
    map.object_of.emplace(&src, &dst);
    for (const auto& c : src.components_) {
        if (c->destroyed()) continue;
        const ComponentType* t = c->type();
        // A component without a copy function is logged and skipped; the rest of the tree is still
        // copied.
        if (!t || !t->copy) {
            log_.write("component on " + src.name + " cannot be copied: left out of the copy");
            continue;
        }
        map.component_of.emplace(c.get(), &dst.add_component(t->copy(*c), t));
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
    explicit Remapper(const World::CopyMap& map) : map_(map) {}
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
        // An empty reference, or one to an object outside the copied tree, is not in the map and
        // stays as it is.
        if (SceneObject* m = mapped(v.get())) v = Ref<SceneObject>(m);
    }
    void field_component(const char*, ComponentRefAccess& v) override {
        Component* c = v.get();
        if (!c) return;
        if (auto it = map_.component_of.find(c); it != map_.component_of.end()) v.set(it->second);
    }
    void field(const char*, Template& v) override {
        if (SceneObject* m = mapped(v.obj.get())) v.obj = Ref<SceneObject>(m);
    }
    void field(const char*, Picture&) override {}
    void field(const char*, Sound&) override {}
    void field_list(const char*, ListAccess& v) override {
        // Elements go through this same visitor, so references nested in lists and records are
        // re-pointed too.
        Fields f(*this);
        for (size_t i = 0, n = v.size(); i < n; ++i) v.visit(i, f);
    }
    void field_record(const char*, RecordAccess& v) override {
        if (!v.present()) return;
        // Must come before the visit: the copied component still shares the record with its
        // original, and re-pointing first would change the original's references. Two components
        // sharing one record end up sharing one new record.
        if (v.unshare) v.unshare(memo_);
        Fields f(*this);
        v.visit(f);
    }

private:
    SceneObject* mapped(const SceneObject* o) const {
        auto it = map_.object_of.find(o);
        return it == map_.object_of.end() ? nullptr : it->second;
    }
    const World::CopyMap& map_;
    // Lives as long as the Remapper, which serves one whole copy, so sharing is kept across
    // components and objects.
    SharedMemo memo_;
};
} // namespace

// A null position or rotation keeps the source's local value under the new parent. Returns null,
// with a log line, for a destroyed source or a template parent.
SceneObject* World::copy_into_scene(const SceneObject& source, SceneObject* parent, const Vec3* position,
                                    const Quat* rotation) {
    if (source.is_destroyed()) {
        log_.write("instantiate: the source " + source.name + " is destroyed");
        return nullptr;
    }
    if (parent && parent->is_template()) {
        log_.write("instantiate: cannot place a copy under the stored template " + parent->name);
        return nullptr;
    }
    Scope scope(*this);
    CopyMap map;
    SceneObject* root = nullptr;
    {
        // The inner block bounds this guard: naming, placing and re-pointing are all finished
        // before it is released.
        Building building(*this);
        root = copy_tree(source, parent, false, map);
        // Only the root is renamed: a copy of Crate is Crate(Clone), and its children keep their
        // names.
        root->name = source.name + "(Clone)";
        // Placed before the copies wake, so that on_create sees where it is.
        if (position) root->set_position(*position);
        if (rotation) root->set_rotation(*rotation);
        // Runs after the whole tree is copied, since a component may refer to an object that is
        // copied later than itself.
        Remapper remap(map);
        Fields f(remap);
        for (const auto& [s, d] : map.objects)
            for (const auto& c : d->components_) c->describe(f);
    }
    return root;
}

SceneObject* World::instantiate(const SceneObject& source, SceneObject* parent) {
    return copy_into_scene(source, parent, nullptr, nullptr);
}

// The given position and rotation are applied after the copy has its parent, replacing those taken
// from the source; the scale is kept.
SceneObject* World::instantiate(const SceneObject& source, Vec3 position, Quat rotation,
                                SceneObject* parent) {
    return copy_into_scene(source, parent, &position, &rotation);
}

} // namespace plat
