// Building objects: a scene's list of objects, a template's root, and each object with its
// transform, copies of templates and children; finding objects of the file by path.
#include "platform/data/detail/data_impl.h"

#include "platform/json/detail/text.h"
#include "platform/physics/physics.h"

namespace plat::data::detail {

// Only the first segment is matched against the top objects; the rest goes to find_child.
// "Door/Hinge" has its slash at 4, so "Door" is looked for here and "Hinge" below it. The first
// top object with that name settles the result, even when it lacks the child, so a later one of
// the same name is not tried.
SceneObject* Build::find(std::string_view path) const {
    const size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    for (SceneObject* o : tops_) {
        if (o->name != first) continue;
        if (slash == std::string_view::npos) return o;
        return o->find_child(path.substr(slash + 1));
    }
    return nullptr;
}

SceneObject* Build::load_template(const std::string& path, std::string& what) {
    LoadState& st = world_.service<LoadState>();
    // Cleared first, so that an error left by an earlier load is not reported as the reason for
    // this one.
    st.last_error.clear();
    SceneObject* t = world_.load_template(path);
    if (t) return t;
    what = "template \"" + path + "\" " +
           (st.last_error.empty() ? "not found" : "did not load: " + st.last_error);
    return nullptr;
}

bool Build::scene(const Json& root) {
    if (!root.is_object()) {
        fail("", "expected an object {\"objects\": [...]}, got " + kind(root));
        return false;
    }
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != "objects" && it.key() != "layers" && it.key() != "comment") {
            fail("", "unknown member \"" + it.key() + "\" (expected objects, layers)");
            return false;
        }
    std::string what;
    std::vector<LayerRow> rows;
    if (auto l = root.find("layers"); l != root.end() && !read_layer_rows(*l, rows, what)) {
        fail("", what);
        return false;
    }
    if (auto objs = root.find("objects"); objs != root.end()) {
        const std::string* file = &file_;
        int includes = 0;
        const Json* list = resolve(&*objs, file, includes, what);
        if (!list || !list->is_array()) {
            fail("", list ? "objects: expected an array, got " + kind(*list) : "objects: " + what, file);
            return false;
        }
        for (size_t i = 0; i < list->size() && !failed(); ++i)
            object((*list)[i], nullptr, "objects[" + std::to_string(i) + "]", file, includes);
        if (failed() || !configure()) return false;
    }
    // Only a scene that loaded whole changes which layers touch.
    apply_layer_rows(world_.service<Physics>(), rows);
    return true;
}

SceneObject* Build::template_root(const Json& root, const std::string& default_name) {
    const std::string* file = &file_;
    int includes = 0;
    std::string what;
    const Json* d = resolve(&root, file, includes, what);
    if (!d) {
        fail("", what, file);
        return nullptr;
    }
    Json named;
    // Only a missing name is filled in. A name of the wrong type is left for object() to report,
    // as is a root that is not an object.
    if (d->is_object() && !d->contains("name")) {
        named = *d;
        named["name"] = default_name;
        // The completed copy moves into merged_ and d is pointed at it there, because named is
        // empty of use once it has been moved from.
        merged_.push_back(std::move(named));
        d = &merged_.back();
    }
    SceneObject* t = object(*d, nullptr, default_name, file, includes);
    if (!t || failed() || !configure()) return nullptr;
    return t;
}

// --- The steps of one object ---------------------------------------------------------------

bool read_name(const Json& d, std::string& name, std::string& what) {
    auto n = d.find("name");
    if (n == d.end()) return true;
    if (!n->is_string() || n->get_ref<const std::string&>().empty()) {
        what = "name: expected a non-empty string, got " + kind(*n);
        return false;
    }
    name = n->get<std::string>();
    return true;
}

bool known_members(const Json& d, bool copy, std::string& what) {
    static const char* const plain[] = {"name",     "tag",   "layer",      "active",   "position",
                                        "rotation", "scale", "components", "children", "comment"};
    for (auto it = d.begin(); it != d.end(); ++it) {
        bool known = copy && (it.key() == "template" || it.key() == "overrides");
        for (const char* k : plain) known = known || it.key() == k;
        if (!known) {
            what = "unknown member \"" + it.key() + "\"" +
                   (it.key() == "overrides" ? " (only for copies of templates)" : "");
            return false;
        }
    }
    return true;
}

bool read_placement(const Json& d, SceneObject& obj, std::string& what) {
    if (auto it = d.find("tag"); it != d.end()) {
        if (!it->is_string()) {
            what = "tag: expected a string, got " + kind(*it);
            return false;
        }
        obj.tag = it->get<std::string>();
    }
    if (auto it = d.find("layer"); it != d.end()) {
        int32_t layer = -1;
        if (!json::whole(*it, layer) || layer < 0 || layer > 31) {
            what = "layer: expected a whole number 0..31, got " + kind(*it);
            return false;
        }
        obj.set_layer(layer);
    }
    if (auto it = d.find("position"); it != d.end() && !vec3(*it, obj.local_position, what)) {
        what = "position: " + what;
        return false;
    }
    if (auto it = d.find("rotation"); it != d.end()) {
        Vec3 e;
        if (!it->is_array() || it->size() != 3 || !vec3(*it, e, what)) {
            what =
                "rotation: " + (what.empty() ? "expected Euler angles in degrees [pitch, yaw, roll]" : what);
            return false;
        }
        obj.set_local_euler_angles(e);
    }
    if (auto it = d.find("scale"); it != d.end() && !vec3(*it, obj.local_scale, what)) {
        what = "scale: " + what;
        return false;
    }
    return true;
}

bool read_active(const Json& d, SceneObject& obj, std::string& what) {
    auto it = d.find("active");
    if (it == d.end()) return true;
    if (!it->is_boolean()) {
        what = "active: expected true or false, got " + kind(*it);
        return false;
    }
    obj.set_active(it->get<bool>());
    return true;
}

// A copy of the template the object names, or a new object of its own.
SceneObject* Build::make(const Json& d, SceneObject* parent, const std::string& label,
                         const std::string& where, const std::string& name, const std::string* file) {
    std::string what;
    if (auto t = d.find("template"); t != d.end()) {
        if (as_template_) {
            fail(label, "a template file cannot hold a copy of another template", file);
            return nullptr;
        }
        if (!t->is_string()) {
            fail(label, "template: expected a resource path, got " + kind(*t), file);
            return nullptr;
        }
        SceneObject* src = load_template(t->get<std::string>(), what);
        if (!src) {
            fail(where, what, file);
            return nullptr;
        }
        SceneObject* obj = world_.instantiate(*src, parent);
        if (!obj) {
            fail(label, "the template \"" + t->get<std::string>() + "\" could not be copied", file);
            return nullptr;
        }
        obj->name = name.empty() ? src->name : name;
        return obj;
    }
    if (name.empty()) {
        fail(label, "an object needs a name", file);
        return nullptr;
    }
    return as_template_ ? &world_.create_template_object(name, parent) : &world_.create(name, parent);
}

// Its components, the overrides of a copy, and its children, in that order.
bool Build::parts(const Json& d, SceneObject& obj, const std::string& path, const std::string* file,
                  int includes) {
    auto each = [&](const char* key, auto&& fn) {
        auto it = d.find(key);
        if (it == d.end()) return true;
        const std::string* f = file;
        int inc = includes;
        std::string what;
        const Json* list = resolve(&*it, f, inc, what);
        if (!list || !list->is_array()) {
            fail(path, std::string(key) + ": " + (list ? "expected an array, got " + kind(*list) : what), f);
            return false;
        }
        for (size_t i = 0; i < list->size(); ++i)
            if (!fn((*list)[i], i, f, inc)) return false;
        return true;
    };
    return each("components", [&](const Json& c, size_t, const std::string* f,
                                  int inc) { return component(c, obj, path, f, inc); }) &&
           each("overrides", [&](const Json& c, size_t, const std::string* f,
                                 int inc) { return override_entry(c, obj, path, f, inc); }) &&
           each("children", [&](const Json& c, size_t i, const std::string* f, int inc) {
               return object(c, &obj, path + "/[" + std::to_string(i) + "]", f, inc) != nullptr;
           });
}

SceneObject* Build::object(const Json& raw, SceneObject* parent, const std::string& label,
                           const std::string* file, int includes) {
    std::string what;
    const Json* d = resolve(&raw, file, includes, what);
    if (!d) {
        fail(label, what, file);
        return nullptr;
    }
    if (!d->is_object()) {
        fail(label, "expected an object, got " + kind(*d), file);
        return nullptr;
    }
    // The object's path in the file, for errors and for paths below it.
    auto path_of = [&](const std::string& n) {
        return parent ? label.substr(0, label.rfind('/') + 1) + n : n;
    };
    std::string name;
    if (!read_name(*d, name, what)) {
        fail(label, what, file);
        return nullptr;
    }
    const std::string where = name.empty() ? label : path_of(name);
    if (!known_members(*d, d->contains("template"), what)) {
        fail(where, what, file);
        return nullptr;
    }
    SceneObject* obj = make(*d, parent, label, where, name, file);
    if (!obj) return nullptr;
    if (!parent) tops_.push_back(obj);
    const std::string path = path_of(obj->name);
    if (!read_placement(*d, *obj, what)) {
        fail(path, what, file);
        return nullptr;
    }
    if (!parts(*d, *obj, path, file, includes)) return nullptr;
    // Last, so that what its parts set up wakes (or not) with the object.
    if (!read_active(*d, *obj, what)) {
        fail(path, what, file);
        return nullptr;
    }
    return obj;
}

} // namespace plat::data::detail
