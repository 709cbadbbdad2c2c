/*
 * Holds the process-wide table of component types, looked up by name or by C++ type. Registration
 * goes through insert, which keeps one record per C++ type and hands back the stored one so that
 * its operations can be filled in. Lookups return null for unknown types.
 */
#include "platform/core/registry.h"

#include "platform/core/log.h"

#include <deque>

namespace plat {

namespace {
struct Types {
    std::deque<ComponentType> all; // stable addresses
    std::map<std::string, ComponentType*, std::less<>> by_name;
    std::map<std::type_index, ComponentType*> by_type;
};
// Built on first call, because registrations run from static initializers in different source
// files, whose relative order is not fixed.
Types& types() {
    static Types t;
    return t;
}
} // namespace

ComponentType& Registry::insert(ComponentType t) {
    Types& ts = types();
    if (auto it = ts.by_type.find(t.type); it != ts.by_type.end()) {
        // Made unnamed on first use, before its registration by name ran.
        ComponentType& known = *it->second;
        if (known.name.empty() && !t.name.empty()) {
            known.name = t.name;
            // A taken name stays with its first type; the later one is still found by C++ type.
            if (!ts.by_name.emplace(known.name, &known).second)
                log("component type name registered twice: " + known.name);
        }
        return known;
    }
    ComponentType& stored = ts.all.emplace_back(std::move(t));
    stored.index = static_cast<int>(ts.all.size()) - 1;
    if (!stored.name.empty() && !ts.by_name.emplace(stored.name, &stored).second)
        log("component type name registered twice: " + stored.name);
    ts.by_type.emplace(stored.type, &stored);
    return stored;
}

const ComponentType* Registry::find(std::string_view name) {
    const Types& ts = types();
    auto it = ts.by_name.find(name);
    return it == ts.by_name.end() ? nullptr : it->second;
}

const ComponentType* Registry::find(const std::type_info& t) {
    const Types& ts = types();
    auto it = ts.by_type.find(std::type_index(t));
    return it == ts.by_type.end() ? nullptr : it->second;
}

const char* from_name(From f) {
    switch (f) {
    case From::anyone:
        return "anyone";
    case From::host:
        return "the host";
    case From::owner:
        return "the owner";
    }
    return "?";
}

const ComponentType* component_type_of_static(const std::type_info& t) {
    return Registry::find(t);
}

bool component_is(const Component* c, const std::type_info& t) {
    if (!c) return false;
    if (std::type_index(typeid(*c)) == std::type_index(t)) return true;
    // An exact match needed no record, but a base type matches only once it has one, since the
    // cast that tests for it is stored there.
    if (const ComponentType* ct = Registry::find(t)) return ct->is(c);
    return false;
}

} // namespace plat
