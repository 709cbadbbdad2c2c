// Statics that resolve per world: the game's singletons (`instance`, `ins`) and any static field
// whose value belongs to one running copy of the game, read in the current world.
#pragma once

#include "platform/core/handle.h"

#include <memory>

namespace plat {

namespace detail {
// The current world's slot for a static, empty until first used; null outside any world.
std::shared_ptr<void>* current_static_slot(const void* key);
} // namespace detail

// A static field whose value is kept per world and read in the current world.
template <class T> class PerWorld {
public:
    [[nodiscard]] T& get() const {
        if (std::shared_ptr<void>* slot = detail::current_static_slot(this)) {
            if (!*slot) *slot = std::make_shared<T>();
            return *static_cast<T*>(slot->get());
        }
        static T none{};
        none = T{};
        return none;
    }
    T& operator*() const { return get(); }
    T* operator->() const { return &get(); }
};

// The `instance` / `ins` singletons: set at creation, null once the component is gone.
template <class T> class Instance {
public:
    [[nodiscard]] T* get() const { return slot_.get().get(); }
    Instance& operator=(T* p) {
        slot_.get() = Ref<T>(p);
        return *this;
    }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    operator T*() const { return get(); }

private:
    PerWorld<Ref<T>> slot_;
};

} // namespace plat
