// The component base: every class of the game that lives on a scene object derives from it.
//
// Call-backs, in the order a new object sees them:
//   on_create      when the component is made and its object is active in the hierarchy
//                  (for an object that starts inactive: when it is first activated)
//   on_enable      each time it becomes enabled and active in the hierarchy
//   on_start       once, at the start of the first frame it is enabled in
//   on_fixed_update every physics step     on_update       every frame
//   on_late_update after every frame's updates
//   on_disable     each time it stops being enabled or active     on_destroy   once, at removal
// A per-frame call (fixed, every-frame, late) is made only to component types that override it.
// Physics, animation, overlay and network call-backs come through the listeners of listeners.h.
//
// A component's header needs this file only; its .cpp registers the type (PLAT_COMPONENT,
// platform/core/registry.h) and includes world.h when it uses the world.
#pragma once

#include "platform/core/fields.h"
#include "platform/core/fwd.h"
#include "platform/core/handle.h"
#include "platform/core/listeners.h"
#include "platform/core/per_world.h"
#include "platform/core/value.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

class Component {
public:
    Component() = default;
    // Copies keep configured and run-time fields but none of the engine's bookkeeping.
    Component(const Component& o) : enabled_(o.enabled_) {}
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    // Configured fields, set from level data and copied with the object.
    virtual void describe(Fields&) {}

    virtual void on_create() {}
    virtual void on_enable() {}
    virtual void on_disable() {}
    virtual void on_start() {}
    virtual void on_update() {}
    virtual void on_fixed_update() {}
    virtual void on_late_update() {}
    virtual void on_destroy() {}

    [[nodiscard]] SceneObject& object() const { return *object_; }
    [[nodiscard]] SceneObject* object_ptr() const { return object_; }
    [[nodiscard]] World& world() const;
    [[nodiscard]] const ComponentType* type() const { return type_; }
    // The type's place in the registry (-1 for none): every component of a registered type is of
    // exactly that C++ type, which lets a look-up by type remember its answer (detail::as).
    [[nodiscard]] int type_index() const { return type_index_; }

    [[nodiscard]] bool enabled() const { return enabled_; }
    void set_enabled(bool on);
    // Enabled, on an active object, and placed in the scene (not a stored template).
    [[nodiscard]] bool active_and_enabled() const;
    [[nodiscard]] bool destroyed() const { return !life_->alive || pending_destroy_; }

    [[nodiscard]] const std::shared_ptr<Life>& life() const { return life_; }

    // Shortcuts to the object's transform and lookups.
    template <class T> [[nodiscard]] T* get() const;

private:
    friend class World;
    friend class SceneObject;
    SceneObject* object_ = nullptr;
    const ComponentType* type_ = nullptr;
    int type_index_ = -1;
    std::shared_ptr<Life> life_ = std::make_shared<Life>();
    bool enabled_ = true;
    bool created_ = false;    // on_create ran
    bool started_ = false;    // on_start ran
    bool was_active_ = false; // last on_enable/on_disable state
    bool pending_destroy_ = false;
    bool in_scene_ = false;      // false for a stored template's components
    bool start_waiting_ = false; // not started, out of the start-up list until it is enabled
    bool in_building_ = false;   // waits in an open Building's list, which awakens it
    // Its place plus one in each of the world's lists (live, per-frame, listeners; 0: not in it),
    // so leaving them at destruction is no search.
    std::array<uint32_t, 4 + kListenerKinds> slots_{};
};

} // namespace plat

// A component's shortcuts (get<T>) need the object it sits on.
#include "platform/core/scene_object.h"
