// Handles to scene objects and components that know when their object is gone.
#pragma once

#include <memory>

namespace plat {

// Shared between an object and every handle to it; cleared when the object is destroyed.
struct Life {
    bool alive = true;
};

template <class T> class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : ptr_(p), life_(p ? p->life() : nullptr) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& o)
        : ptr_(o.get()), life_(o.get() ? o.get()->life() : nullptr) {}

    // The object, or null once it is destroyed (or never was).
    [[nodiscard]] T* get() const { return life_ && life_->alive ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    [[nodiscard]] bool alive() const { return get() != nullptr; }
    void reset() {
        ptr_ = nullptr;
        life_.reset();
    }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* p) const { return get() == p; }

private:
    T* ptr_ = nullptr;
    std::shared_ptr<Life> life_;
};

} // namespace plat
