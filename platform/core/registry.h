// Component types by name: how the data loader makes them, how copies are made, and the named
// operations (remote calls, animation events, delayed calls) each type takes.
//
// In the component's .cpp:
//     PLAT_COMPONENT(stats)
// and, in the class, optionally:
//     static void operations(plat::Ops<stats>& o) { o("getdmg", &stats::getdmg); }
#pragma once

#include "platform/core/component.h"
#include "platform/core/value.h"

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

struct OpInfo {
    OpFn call;
    std::string signature; // "float,int": for log lines
};

struct ComponentType {
    std::string name;
    std::type_index type{typeid(void)};
    std::function<std::unique_ptr<Component>()> make;
    std::function<std::unique_ptr<Component>(const Component&)> copy;
    std::function<bool(const Component*)> is; // the component is of this type or derived from it
    std::map<std::string, OpInfo, std::less<>> ops;

    [[nodiscard]] const OpInfo* op(std::string_view n) const {
        auto it = ops.find(n);
        return it == ops.end() ? nullptr : &it->second;
    }
};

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
    template <class... P> Ops& operator()(const char* name, void (T::*fn)(P...)) {
        OpInfo info;
        ((info.signature += (info.signature.empty() ? "" : ","), info.signature += detail::arg_name<P>()),
         ...);
        info.call = [fn](Component& c, const Args& a) {
            if (a.size() != sizeof...(P)) return false;
            return call(static_cast<T&>(c), fn, a, std::index_sequence_for<P...>{});
        };
        t_.ops[name] = std::move(info);
        return *this;
    }

private:
    template <class... P, size_t... I>
    static bool call(T& self, void (T::*fn)(P...), const Args& a, std::index_sequence<I...>) {
        if (!(detail::arg_fits<P>(a[I]) && ...)) return false;
        (self.*fn)(std::get<detail::arg_t<P>>(a[I])...);
        return true;
    }
    ComponentType& t_;
};

class Registry {
public:
    template <class T> static const ComponentType& add(const char* name);
    [[nodiscard]] static const ComponentType* find(std::string_view name);
    [[nodiscard]] static const ComponentType* find(const std::type_info& t);
    template <class T> [[nodiscard]] static const ComponentType* of() { return find(typeid(T)); }

private:
    static ComponentType& insert(ComponentType t);
};

template <class T> const ComponentType& Registry::add(const char* name) {
    ComponentType t;
    t.name = name;
    t.type = typeid(T);
    if constexpr (std::is_default_constructible_v<T>) t.make = [] { return std::make_unique<T>(); };
    if constexpr (std::is_copy_constructible_v<T>)
        t.copy = [](const Component& c) { return std::make_unique<T>(static_cast<const T&>(c)); };
    t.is = [](const Component* c) { return dynamic_cast<const T*>(c) != nullptr; };
    ComponentType& stored = insert(std::move(t));
    if constexpr (requires(Ops<T> & o) { T::operations(o); }) {
        Ops<T> o(stored);
        T::operations(o);
    }
    return stored;
}

} // namespace plat

// PLAT_COMPONENT(stats) registers `stats` under the name "stats"; a type in a namespace is
// registered by its plain name: PLAT_COMPONENT_IN(plat, Collider).
#define PLAT_COMPONENT(T)                                                                                    \
    [[maybe_unused]] static const ::plat::ComponentType& plat_registered_##T = ::plat::Registry::add<T>(#T);
#define PLAT_COMPONENT_IN(NS, T)                                                                             \
    [[maybe_unused]] static const ::plat::ComponentType& plat_registered_##T =                               \
        ::plat::Registry::add<NS::T>(#T);
