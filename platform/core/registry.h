// Component types by name: how the data loader makes them, how copies are made, which listeners
// and per-frame calls each type has, and the named operations it takes.
//
// In the component's .cpp:
//     PLAT_COMPONENT(stats)
// and, in the class, optionally:
//     static void operations(plat::Ops<stats>& o) {
//         o("ragdoll_on", &stats::ragdoll_on);                          // local only
//         o.remote("getdmg", &stats::getdmg, plat::From::anyone);     // reachable from the network
//     }
// A local operation serves screen buttons, animation events, timers and SceneObject::send. A
// remote one also serves calls from other peers, from whoever the declaration names.
#pragma once

#include "platform/core/component.h"
#include "platform/core/listeners.h"
#include "platform/core/value.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace plat {

// Calls an operation with decoded arguments; false when the arguments do not fit.
using OpFn = std::function<bool(Component&, const Args&)>;

// Who may call a remote operation over the network.
enum class From : uint8_t {
    anyone, // any peer of the room
    host,   // the host peer only
    owner,  // the owner of the identity it is called through only
};
[[nodiscard]] const char* from_name(From f);

struct OpInfo {
    OpFn call;
    std::string signature; // "float,int": for log lines
    bool remote = false;   // reachable from the network
    From from = From::anyone;
};

// The per-frame calls a type overrides; the others are never made to it.
namespace per_frame {
inline constexpr uint8_t fixed_update = 1;
inline constexpr uint8_t update = 2;
inline constexpr uint8_t late_update = 4;
} // namespace per_frame

struct ComponentType {
    std::string name; // empty for a type that was never registered by name
    std::type_index type{typeid(void)};
    std::function<std::unique_ptr<Component>()> make;
    std::function<std::unique_ptr<Component>(const Component&)> copy;
    std::function<bool(const Component*)> is; // the component is of this type or derived from it
    std::map<std::string, OpInfo, std::less<>> ops;
    uint8_t calls = 0; // per_frame flags
    int index = -1;    // dense, in order of registration (Component::type_index)
    // Each listener the type derives from, as a cast from the component; null where it has none.
    std::array<void* (*)(Component*), kListenerKinds> listeners{};

    [[nodiscard]] const OpInfo* op(std::string_view n) const {
        auto it = ops.find(n);
        return it == ops.end() ? nullptr : &it->second;
    }
    [[nodiscard]] bool listens(Listens k) const { return listeners[static_cast<int>(k)] != nullptr; }
};

// Calls the operation; a call whose arguments do not fit is logged and dropped (false).
bool run_operation(Component& c, const OpInfo& info, std::string_view op, const Args& args);

// The component as one of its listeners; null when its type has not got that listener.
template <class L> [[nodiscard]] L* listener_of(Component* c) {
    if (!c || !c->type()) return nullptr;
    void* (*cast)(Component*) = c->type()->listeners[static_cast<int>(ListenerKind<L>::kind)];
    return cast ? static_cast<L*>(cast(c)) : nullptr;
}

namespace detail {
template <class P> using arg_t = std::remove_cvref_t<P>;
template <class P> bool arg_fits(const Value& v) {
    return std::holds_alternative<arg_t<P>>(v);
}
template <class P> const char* arg_name() {
    using T = arg_t<P>;
    if constexpr (std::is_same_v<T, int>)
        return "int";
    else if constexpr (std::is_same_v<T, float>)
        return "float";
    else if constexpr (std::is_same_v<T, bool>)
        return "bool";
    else if constexpr (std::is_same_v<T, std::string>)
        return "string";
    else if constexpr (std::is_same_v<T, Vec3>)
        return "vec3";
    else
        static_assert(sizeof(T) == 0, "operation arguments are int, float, bool, string or Vec3");
}
} // namespace detail

template <class T> class Ops {
public:
    explicit Ops(ComponentType& t) : t_(t) {}
    // A local operation.
    template <class... P> Ops& operator()(const char* name, void (T::*fn)(P...)) {
        t_.ops[name] = make(fn);
        return *this;
    }
    // An operation other peers may call too, when they are who `from` names.
    template <class... P> Ops& remote(const char* name, void (T::*fn)(P...), From from) {
        OpInfo info = make(fn);
        info.remote = true;
        info.from = from;
        t_.ops[name] = std::move(info);
        return *this;
    }

private:
    template <class... P> static OpInfo make(void (T::*fn)(P...)) {
        OpInfo info;
        ((info.signature += (info.signature.empty() ? "" : ","), info.signature += detail::arg_name<P>()),
         ...);
        info.call = [fn](Component& c, const Args& a) {
            if (a.size() != sizeof...(P)) return false;
            return call(static_cast<T&>(c), fn, a, std::index_sequence_for<P...>{});
        };
        return info;
    }
    template <class... P, size_t... I>
    static bool call(T& self, void (T::*fn)(P...), const Args& a, std::index_sequence<I...>) {
        if (!(detail::arg_fits<P>(a[I]) && ...)) return false;
        (self.*fn)(std::get<detail::arg_t<P>>(a[I])...);
        return true;
    }
    ComponentType& t_;
};

namespace detail {
// True when T (or a base between it and Component) overrides the call: the member it names is then
// not Component's own.
#define PLAT_OVERRIDES(T, fn) (!std::is_same_v<decltype(&T::fn), void (Component::*)()>)
template <class T, class L> void record_listener(ComponentType& t) {
    if constexpr (std::is_base_of_v<L, T>)
        t.listeners[static_cast<int>(ListenerKind<L>::kind)] = [](Component* c) -> void* {
            return static_cast<L*>(static_cast<T*>(c));
        };
}
} // namespace detail

class Registry {
public:
    template <class T> static const ComponentType& add(const char* name);
    [[nodiscard]] static const ComponentType* find(std::string_view name);
    [[nodiscard]] static const ComponentType* find(const std::type_info& t);
    template <class T> [[nodiscard]] static const ComponentType* of() { return find(typeid(T)); }
    // The type's record, made without a name when the type was never registered (a test's own
    // component): its listeners and per-frame calls are known all the same.
    template <class T> static const ComponentType& ensure() {
        if (const ComponentType* t = of<T>()) return *t;
        return add<T>("");
    }

private:
    static ComponentType& insert(ComponentType t);
};

template <class T> const ComponentType& Registry::add(const char* name) {
    static_assert(std::is_base_of_v<Component, T>, "a component type derives from plat::Component");
    ComponentType t;
    t.name = name;
    t.type = typeid(T);
    if constexpr (std::is_default_constructible_v<T>) t.make = [] { return std::make_unique<T>(); };
    if constexpr (std::is_copy_constructible_v<T>)
        t.copy = [](const Component& c) { return std::make_unique<T>(static_cast<const T&>(c)); };
    t.is = [](const Component* c) { return dynamic_cast<const T*>(c) != nullptr; };
    if constexpr (PLAT_OVERRIDES(T, on_fixed_update)) t.calls |= per_frame::fixed_update;
    if constexpr (PLAT_OVERRIDES(T, on_update)) t.calls |= per_frame::update;
    if constexpr (PLAT_OVERRIDES(T, on_late_update)) t.calls |= per_frame::late_update;
    detail::record_listener<T, TriggerListener>(t);
    detail::record_listener<T, CollisionListener>(t);
    detail::record_listener<T, IkListener>(t);
    detail::record_listener<T, RootMotionListener>(t);
    detail::record_listener<T, OverlayListener>(t);
    detail::record_listener<T, NetListener>(t);
    detail::record_listener<T, NetStreamed>(t);
    ComponentType& stored = insert(std::move(t));
    if constexpr (requires(Ops<T> & o) { T::operations(o); }) {
        Ops<T> o(stored);
        T::operations(o);
    }
    return stored;
}
#undef PLAT_OVERRIDES

} // namespace plat

// PLAT_COMPONENT(stats) registers `stats` under the name "stats"; a type in a namespace is
// registered by its plain name: PLAT_COMPONENT_IN(plat, Collider).
#define PLAT_COMPONENT(T)                                                                                    \
    [[maybe_unused]] static const ::plat::ComponentType& plat_registered_##T = ::plat::Registry::add<T>(#T);
#define PLAT_COMPONENT_IN(NS, T)                                                                             \
    [[maybe_unused]] static const ::plat::ComponentType& plat_registered_##T =                               \
        ::plat::Registry::add<NS::T>(#T);
