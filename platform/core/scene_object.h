// Scene objects: name, tag, layer, active flag, hierarchy, transform and components.
#pragma once

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace plat {

class World;

class SceneObject {
public:
    SceneObject(World& world, std::string name);
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;
    ~SceneObject();

    [[nodiscard]] World& world() const { return *world_; }
    [[nodiscard]] const std::shared_ptr<Life>& life() const { return life_; }

    std::string name;
    std::string tag = "Untagged";
    [[nodiscard]] int layer() const { return layer_; }
    void set_layer(int layer); // 0..31; other values are logged and ignored

    // Active flags: the object's own, and the effective one (it and all its parents), kept up to
    // date when it or a parent is switched or moved to another parent.
    [[nodiscard]] bool active_self() const { return active_; }
    [[nodiscard]] bool active_in_hierarchy() const { return active_in_hierarchy_; }
    void set_active(bool on);

    // Hierarchy.
    [[nodiscard]] SceneObject* parent() const { return parent_; }
    [[nodiscard]] const std::vector<SceneObject*>& children() const { return children_; }
    [[nodiscard]] SceneObject* root();
    // keep_world: keep the world position and rotation (otherwise keep the local values).
    void set_parent(SceneObject* parent, bool keep_world = true);
    // A direct child by name, or a path "a/b/c" of names.
    [[nodiscard]] SceneObject* find_child(std::string_view path) const;
    // The first descendant by name, depth first.
    [[nodiscard]] SceneObject* find_descendant(std::string_view name) const;
    [[nodiscard]] bool is_descendant_of(const SceneObject* other) const;
    [[nodiscard]] bool is_template() const { return template_; }
    [[nodiscard]] bool is_destroyed() const { return !life_->alive || pending_destroy_; }

    // Transform. Local values are relative to the parent. World values are cached: a read checks the
    // local values of the object and its parents against those the cache was made from, and
    // recomputes only the levels below the first that changed.
    Vec3 local_position;
    Quat local_rotation;
    Vec3 local_scale = Vec3::one();
    [[nodiscard]] Vec3 position() const { return world_transform().position; }
    [[nodiscard]] Quat rotation() const { return world_transform().rotation; }
    void set_position(Vec3 p);
    void set_rotation(Quat q);
    [[nodiscard]] Vec3 euler_angles() const { return rotation().to_euler(); }
    void set_euler_angles(Vec3 e) { set_rotation(Quat::euler(e)); }
    [[nodiscard]] Vec3 local_euler_angles() const { return local_rotation.to_euler(); }
    void set_local_euler_angles(Vec3 e) { local_rotation = Quat::euler(e); }
    [[nodiscard]] Vec3 forward() const { return rotation().forward(); }
    [[nodiscard]] Vec3 up() const { return rotation().up(); }
    [[nodiscard]] Vec3 right() const { return rotation().right(); }
    [[nodiscard]] Vec3 lossy_scale() const { return world_transform().scale; }
    // Points and directions between this object's space and the world.
    [[nodiscard]] Vec3 transform_point(Vec3 local) const;
    [[nodiscard]] Vec3 inverse_transform_point(Vec3 world) const;
    [[nodiscard]] Vec3 transform_direction(Vec3 local) const { return rotation().rotate(local); }
    // Moves by a displacement in the object's own axes.
    void translate_local(Vec3 d) { set_position(position() + rotation().rotate(d)); }
    void look_at(Vec3 target, Vec3 up = Vec3::up());

    // Components.
    template <class T, class... A> T& add(A&&... args);
    Component& add_component(std::unique_ptr<Component> c, const ComponentType* type);
    [[nodiscard]] const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    // The first component of a type on this object (null when none).
    template <class T> [[nodiscard]] T* get() const;
    template <class T> [[nodiscard]] T* get_in_parents() const; // this object, then its parents
    template <class T> [[nodiscard]] T* get_in_children(bool include_inactive = false) const;
    // Every component of a type: this object's first, then its children depth first.
    template <class T> [[nodiscard]] std::vector<T*> get_all_in_children(bool include_inactive = false) const;
    [[nodiscard]] Component* get_by_type(const ComponentType* t) const;

    // Calls the named operation on every component of this object that has one.
    // Returns how many components took it.
    int send(std::string_view op, const Args& args = {});

private:
    friend class World;
    template <class T> void collect(std::vector<T*>& out, bool include_inactive) const;

    // The world transform and what it was made from.
    struct Cached {
        Vec3 position, scale;
        Quat rotation;
        Vec3 local_position, local_scale;
        Quat local_rotation;
        const SceneObject* parent = nullptr;
        uint64_t parent_stamp = 0;
        uint64_t stamp = 0; // 0 until first made; unique to each making, so children see a change
    };
    const Cached& world_transform() const;
    // Sets active_in_hierarchy_ from the parent, and down the subtree where it changes.
    void refresh_hierarchy_flag();

    World* world_;
    std::shared_ptr<Life> life_ = std::make_shared<Life>();
    int layer_ = 0;
    bool active_ = true;
    bool active_in_hierarchy_ = true;
    bool template_ = false;
    bool pending_destroy_ = false;
    // Its place plus one in the world's object list and root list (0: not in it).
    uint32_t object_slot_ = 0;
    uint32_t root_slot_ = 0;
    SceneObject* parent_ = nullptr;
    std::vector<SceneObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
    mutable Cached cached_;
};

namespace detail {
// The component as a T, or null: dynamic_cast asked once per component type and thread, then
// remembered, since all components of a type give the same answer (a cast by name is slow).
template <class T> T* as(Component* c) {
    if constexpr (!std::is_base_of_v<Component, T>) {
        return dynamic_cast<T*>(c);
    } else {
        const int k = c->type_index();
        if (k < 0) return dynamic_cast<T*>(c);
        thread_local std::vector<signed char> memo; // 0 not asked yet, 1 yes, -1 no
        if (static_cast<size_t>(k) >= memo.size()) memo.resize(static_cast<size_t>(k) + 1, 0);
        signed char& m = memo[static_cast<size_t>(k)];
        if (m == 0) m = dynamic_cast<T*>(c) ? 1 : -1;
        return m > 0 ? static_cast<T*>(c) : nullptr;
    }
}
} // namespace detail

template <class T> T* SceneObject::get() const {
    for (const auto& c : components_)
        if (auto* t = detail::as<T>(c.get()); t && !c->destroyed()) return t;
    return nullptr;
}

template <class T> T* SceneObject::get_in_parents() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (T* t = o->get<T>()) return t;
    return nullptr;
}

template <class T> void SceneObject::collect(std::vector<T*>& out, bool include_inactive) const {
    if (!include_inactive && !active_in_hierarchy()) return;
    for (const auto& c : components_)
        if (auto* t = detail::as<T>(c.get()); t && !c->destroyed()) out.push_back(t);
    for (const SceneObject* ch : children_) ch->collect(out, include_inactive);
}

template <class T> T* SceneObject::get_in_children(bool include_inactive) const {
    std::vector<T*> all;
    collect(all, include_inactive);
    return all.empty() ? nullptr : all.front();
}

template <class T> std::vector<T*> SceneObject::get_all_in_children(bool include_inactive) const {
    std::vector<T*> all;
    collect(all, include_inactive);
    return all;
}

template <class T> T* Component::get() const {
    return object_ ? object_->get<T>() : nullptr;
}

} // namespace plat
