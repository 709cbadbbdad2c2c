// Building components: a component added to an object, and an override of a component on a copy of
// a template. Their fields are set later, by configure().
#include "platform/data/detail/data_impl.h"

namespace plat::data::detail {

// Checks come first and add_component last among the steps that can refuse the type, so a bad type
// leaves obj untouched. A later failure, such as a wrong "enabled", does leave the new component
// on obj; the caller's undo() then destroys it with the rest of the load.
bool Build::component(const Json& raw, SceneObject& obj, const std::string& path, const std::string* file,
                      int includes) {
    std::string what;
    // file and includes are this call's own copies, and resolve() moves them on to wherever the
    // entry was found. Errors below and the pending record therefore name the included file, not
    // the one that included it.
    const Json* d = resolve(&raw, file, includes, what);
    if (!d || !d->is_object()) {
        fail(path, d ? "components: expected {\"type\": ..., \"fields\": {...}}, got " + kind(*d) : what,
             file);
        return false;
    }
    // A misspelt member such as "enable" ends the load here instead of leaving the component at
    // its default. "comment" is let through and never read.
    for (auto it = d->begin(); it != d->end(); ++it)
        if (it.key() != "type" && it.key() != "enabled" && it.key() != "fields" && it.key() != "comment") {
            fail(path, "component: unknown member \"" + it.key() + "\" (expected type, enabled, fields)",
                 file);
            return false;
        }
    auto t = d->find("type");
    if (t == d->end() || !t->is_string()) {
        fail(path, "component: type: expected a component type name", file);
        return false;
    }
    const std::string type_name = t->get<std::string>();
    const ComponentType* type = Registry::find(type_name);
    if (!type) {
        fail(path, "unknown component \"" + type_name + "\"", file);
        return false;
    }
    // A type can be registered without a make function; it is found by name, but only code can
    // create it.
    if (!type->make) {
        fail(path, "component " + type_name + " cannot be made from data (no default constructor)", file);
        return false;
    }
    Component& c = obj.add_component(type->make(), type);
    if (auto e = d->find("enabled"); e != d->end()) {
        if (!e->is_boolean()) {
            fail(path, "component " + type_name + ": enabled: expected true or false, got " + kind(*e), file);
            return false;
        }
        c.set_enabled(e->get<bool>());
    }
    // Stores pointers into the JSON, not copies. They stay good until configure() because the
    // parsed root outlives the Build, and included or merged values are held by the Build itself.
    if (auto f = d->find("fields"); f != d->end())
        pending_.push_back({&c, &*f, file, includes, path, type_name});
    return true;
}

// Unlike component(), this makes nothing: it finds a component the copy already has, sets its
// enabled state and queues its fields. Fields the entry doesn't name keep what the copy holds.
bool Build::override_entry(const Json& raw, SceneObject& root, const std::string& path,
                           const std::string* file, int includes) {
    std::string what;
    const Json* d = resolve(&raw, file, includes, what);
    if (!d || !d->is_object()) {
        fail(path,
             d ? "overrides: expected {\"object\": ..., \"type\": ..., \"fields\": {...}}, got " + kind(*d)
               : what,
             file);
        return false;
    }
    for (auto it = d->begin(); it != d->end(); ++it)
        if (it.key() != "object" && it.key() != "type" && it.key() != "enabled" && it.key() != "fields" &&
            it.key() != "comment") {
            fail(path,
                 "override: unknown member \"" + it.key() + "\" (expected object, type, enabled, fields)",
                 file);
            return false;
        }
    // Without "object", or with an empty one, the entry applies to the copy's root. With path
    // "Squad/Guard" and "object": "Gun", target_path becomes "Squad/Guard/Gun", which later errors
    // quote.
    SceneObject* target = &root;
    std::string target_path = path;
    if (auto o = d->find("object"); o != d->end()) {
        if (!o->is_string()) {
            fail(path, "override: object: expected a path inside the copy, got " + kind(*o), file);
            return false;
        }
        const std::string rel = o->get<std::string>();
        if (!rel.empty()) {
            target = root.find_child(rel);
            target_path = path + "/" + rel;
            if (!target) {
                fail(path, "override: the copy has no object \"" + rel + "\"", file);
                return false;
            }
        }
    }
    auto t = d->find("type");
    if (t == d->end() || !t->is_string()) {
        fail(target_path, "override: type: expected a component type name", file);
        return false;
    }
    const std::string type_name = t->get<std::string>();
    const ComponentType* type = Registry::find(type_name);
    // An unregistered type name and a type this object lacks both end as null, so they share one
    // error.
    Component* c = type ? target->get_by_type(type) : nullptr;
    if (!c) {
        fail(target_path, "override: no component " + type_name + " here to override", file);
        return false;
    }
    if (auto e = d->find("enabled"); e != d->end()) {
        if (!e->is_boolean()) {
            fail(target_path, "override: enabled: expected true or false, got " + kind(*e), file);
            return false;
        }
        c->set_enabled(e->get<bool>());
    }
    // Entries are configured in the order they were queued, so when two overrides set the same
    // field, the later one wins.
    if (auto f = d->find("fields"); f != d->end())
        pending_.push_back({c, &*f, file, includes, target_path, type_name});
    return true;
}

} // namespace plat::data::detail
