// Members declared once, read and written by every kind of archive: the level-data loader, the
// JSON writer and reader, and the copier that re-points references inside a copied hierarchy.
//
// A component or record lists its members in one function:
//     void describe(plat::Fields& f) { f("health", health); f("ragdoll", ragdoll); }
// An archive is a FieldVisitor; Fields turns each typed member into the matching visitor call.
#pragma once

#include "platform/core/handle.h"
#include "platform/core/math.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace plat {

class SceneObject;
class Component;
struct ComponentType;
class Fields;

// Names of an enumeration's values, in the order of their numbers (0, 1, 2, ...).
template <class E> struct EnumNames {
    static std::span<const char* const> names() { return {}; }
};
#define PLAT_ENUM_NAMES(E, ...)                                                                              \
    template <> struct plat::EnumNames<E> {                                                                  \
        static std::span<const char* const> names() {                                                        \
            static const char* const n[] = {__VA_ARGS__};                                                    \
            return n;                                                                                        \
        }                                                                                                    \
    };

// A reference to a named resource: a picture or a sound clip. Resources are names; the platform
// module that draws or plays them resolves the name.
struct Picture {
    std::string name;
    bool operator==(const Picture&) const = default;
    [[nodiscard]] bool empty() const { return name.empty(); }
};
struct Sound {
    std::string name;
    bool operator==(const Sound&) const = default;
    [[nodiscard]] bool empty() const { return name.empty(); }
};

// A reference to a stored template (by resource path) or to a scene object used as one.
struct Template {
    std::string path;     // resource path or template name, as written in the data
    Ref<SceneObject> obj; // the stored prototype or the scene object, once resolved
    [[nodiscard]] SceneObject* get() const { return obj.get(); }
    explicit operator bool() const { return obj.get() != nullptr; }
};

// A reference to a component of a given type; the visitor sees it through this erased view.
struct ComponentRefAccess {
    const ComponentType* type = nullptr; // null: any component
    std::function<Component*()> get;
    std::function<bool(Component*)> set; // false when the component is not of the type
};

// A list or fixed array of elements; each element is visited as an unnamed member.
struct ListAccess {
    std::function<size_t()> size;
    std::function<bool(size_t)> resize; // false for a fixed array of another size
    std::function<void(size_t, Fields&)> visit;
    bool fixed = false;
};

// Records already copied during one copy of a hierarchy, so that sharing is kept among the copies.
using SharedMemo = std::vector<std::pair<const void*, std::shared_ptr<void>>>;

// A nested record (a struct with describe) or a shared record (std::shared_ptr to one).
struct RecordAccess {
    // A copied component must not share its configured records with the original: point this
    // member at a copy of the record (one copy per original record, kept in the memo).
    std::function<void(SharedMemo&)> unshare;
    std::function<void(Fields&)> visit;
    std::function<bool()> present; // false for an empty shared pointer
    std::function<void()> make;    // allocate an empty shared pointer's record
    std::function<void()> clear;   // empty the shared pointer (writes null)
    bool nullable = false;
};

class FieldVisitor {
public:
    virtual ~FieldVisitor() = default;
    virtual void field(const char* name, bool& v) = 0;
    virtual void field(const char* name, int& v) = 0;
    virtual void field(const char* name, float& v) = 0;
    virtual void field(const char* name, std::string& v) = 0;
    virtual void field(const char* name, Vec2& v) = 0;
    virtual void field(const char* name, Vec3& v) = 0;
    virtual void field(const char* name, Quat& v) = 0;
    virtual void field(const char* name, Color& v) = 0;
    virtual void field_enum(const char* name, int32_t& v, std::span<const char* const> names) = 0;
    virtual void field(const char* name, Ref<SceneObject>& v) = 0;
    virtual void field_component(const char* name, ComponentRefAccess& v) = 0;
    virtual void field(const char* name, Template& v) = 0;
    virtual void field(const char* name, Picture& v) = 0;
    virtual void field(const char* name, Sound& v) = 0;
    virtual void field_list(const char* name, ListAccess& v) = 0;
    virtual void field_record(const char* name, RecordAccess& v) = 0;
};

template <class T>
concept Described = requires(T& t, Fields& f) {
    t.describe(f);
};

template <class T> struct is_ref : std::false_type {};
template <class T> struct is_ref<Ref<T>> : std::true_type { using type = T; };
template <class T> struct is_shared : std::false_type {};
template <class T> struct is_shared<std::shared_ptr<T>> : std::true_type { using type = T; };
template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type { using type = T; };
template <class T> struct is_array : std::false_type {};
template <class T, size_t N> struct is_array<std::array<T, N>> : std::true_type {
    using type = T;
    static constexpr size_t size = N;
};

// Implemented in registry.cpp; lets Fields check a component reference's type without the registry.
const ComponentType* component_type_of_static(const std::type_info& t);
bool component_is(const Component* c, const std::type_info& t);

class Fields {
public:
    explicit Fields(FieldVisitor& v) : v_(v) {}
    [[nodiscard]] FieldVisitor& visitor() const { return v_; }

    template <class T> Fields& operator()(const char* name, T& value) {
        visit(name, value);
        return *this;
    }

private:
    template <class T> void visit(const char* name, T& value);
    FieldVisitor& v_;
};

template <class T> void Fields::visit(const char* name, T& value) {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, float> ||
                  std::is_same_v<T, std::string> || std::is_same_v<T, Vec2> || std::is_same_v<T, Vec3> ||
                  std::is_same_v<T, Quat> || std::is_same_v<T, Color> || std::is_same_v<T, Template> ||
                  std::is_same_v<T, Picture> || std::is_same_v<T, Sound> ||
                  std::is_same_v<T, Ref<SceneObject>>) {
        v_.field(name, value);
    } else if constexpr (std::is_enum_v<T>) {
        static_assert(sizeof(T) == sizeof(int32_t), "enumerations are stored as 32-bit integers");
        int32_t raw = static_cast<int32_t>(value);
        v_.field_enum(name, raw, EnumNames<T>::names());
        value = static_cast<T>(raw);
    } else if constexpr (is_ref<T>::value) {
        using C = typename is_ref<T>::type;
        ComponentRefAccess a;
        a.type = component_type_of_static(typeid(C));
        a.get = [&value]() -> Component* { return value.get(); };
        a.set = [&value](Component* c) {
            if (c == nullptr) {
                value.reset();
                return true;
            }
            if (!component_is(c, typeid(C))) return false;
            value = Ref<C>(static_cast<C*>(c));
            return true;
        };
        v_.field_component(name, a);
    } else if constexpr (is_vector<T>::value) {
        ListAccess a;
        a.size = [&value] { return value.size(); };
        a.resize = [&value](size_t n) {
            value.resize(n);
            return true;
        };
        if constexpr (std::is_same_v<typename is_vector<T>::type, bool>) {
            // std::vector<bool> hands out proxies, not bools: go through a real one.
            a.visit = [&value](size_t i, Fields& f) {
                bool b = value[i];
                f.visit("", b);
                value[i] = b;
            };
        } else {
            a.visit = [&value](size_t i, Fields& f) { f.visit("", value[i]); };
        }
        v_.field_list(name, a);
    } else if constexpr (is_array<T>::value) {
        ListAccess a;
        a.fixed = true;
        a.size = [] { return is_array<T>::size; };
        a.resize = [](size_t n) { return n == is_array<T>::size; };
        a.visit = [&value](size_t i, Fields& f) { f.visit("", value[i]); };
        v_.field_list(name, a);
    } else if constexpr (is_shared<T>::value) {
        using R = typename is_shared<T>::type;
        static_assert(Described<R>, "a shared member must point to a record with describe()");
        RecordAccess a;
        a.nullable = true;
        a.present = [&value] { return value != nullptr; };
        a.make = [&value] { value = std::make_shared<R>(); };
        a.clear = [&value] { value.reset(); };
        a.unshare = [&value](SharedMemo& memo) {
            if (!value) return;
            for (auto& [from, to] : memo)
                if (from == value.get()) {
                    value = std::static_pointer_cast<R>(to);
                    return;
                }
            auto copy = std::make_shared<R>(*value);
            memo.emplace_back(value.get(), copy);
            value = std::move(copy);
        };
        a.visit = [&value](Fields& f) {
            if (value) value->describe(f);
        };
        v_.field_record(name, a);
    } else if constexpr (Described<T>) {
        RecordAccess a;
        a.present = [] { return true; };
        a.make = [] {};
        a.clear = [] {};
        a.unshare = [](SharedMemo&) {};
        a.visit = [&value](Fields& f) { value.describe(f); };
        v_.field_record(name, a);
    } else {
        static_assert(sizeof(T) == 0, "this member type cannot be described");
    }
}

} // namespace plat
