// The field reader: sets each component's configured fields from its "fields" object, after every
// object of the file exists.
#include "platform/data/detail/data_impl.h"

namespace plat::data::detail {

namespace {

// Level data: an unknown field is an error (a typo would otherwise go unnoticed), errors show the
// value that was found, enumerations are written by name and references by object path.
const json::ReadPolicy level_policy{{.whole = "expected a whole number",
                                     .number = "expected a number",
                                     .name = "expected a resource name",
                                     .record = "expected an object of fields",
                                     .shared_record = "expected an object of fields",
                                     .values_in_errors = true,
                                     .count_in_size_error = true,
                                     .quoted_path = true},
                                    true};

// Sets a component's configured fields from its "fields" object, member by member.
class Setter final : public json::FieldReader<Node> {
public:
    using FieldReader::field;
    // Keeps a reference to the Build, which looks up objects, loads templates and follows includes
    // for it; a Setter lives for one component within configure().
    Setter(Build& b, const Node& fields) : FieldReader(level_policy, fields), b_(b) {}

    // The array starts from the current value, so an object may give one member: {"x": 5} on (1,
    // 2) yields (5, 2). v is written only after floats() succeeds, so a bad value leaves it alone.
    void field(const char* n, Vec2& v) override {
        Node j;
        if (!value(n, j)) return;
        float f[2] = {v.x, v.y};
        std::string what;
        if (!floats(*j.j, {"x", "y"}, {2}, f, what)) return fail(n, what);
        v = {f[0], f[1]};
    }
    void field(const char* n, Vec3& v) override {
        Node j;
        if (!value(n, j)) return;
        std::string what;
        if (!vec3(*j.j, v, what)) return fail(n, what);
    }
    void field(const char* n, Quat& v) override {
        Node j;
        if (!value(n, j)) return;
        std::string what;
        if (!rotation(*j.j, v, what)) return fail(n, what);
    }
    void field(const char* n, Color& v) override {
        Node j;
        if (!value(n, j)) return;
        // Alpha starts at 1, not at v.a: [0.5, 0.5, 0.5] gives an opaque color even if the
        // component's default was translucent. The other channels keep their defaults when an
        // object leaves them out.
        float f[4] = {v.r, v.g, v.b, 1};
        std::string what;
        if (!floats(*j.j, {"r", "g", "b", "a"}, {3, 4}, f, what)) return fail(n, what);
        v = {f[0], f[1], f[2], f[3]};
    }
    // The stored number is the name's position in names: with {"idle", "walk", "run"}, "walk"
    // gives 1. The match is exact, case included, and reordering the names changes what existing
    // data means.
    void field_enum(const char* n, int32_t& v, std::span<const char* const> names) override {
        Node j;
        if (!value(n, j)) return;
        // An enumeration without names can only be given as a number.
        if (names.empty()) {
            if (!j.whole(v)) return fail(n, "expected a whole number" + got(j));
            return;
        }
        if (j.type() != json::Type::string) return fail(n, "expected one of " + list_names(names) + got(j));
        const std::string_view s = j.string();
        for (size_t i = 0; i < names.size(); ++i)
            if (s == names[i]) {
                v = static_cast<int32_t>(i);
                return;
            }
        fail(n, "unknown value \"" + std::string(s) + "\" (one of " + list_names(names) + ")");
    }
    // Null clears the reference, while a path must lead to an object of this load. The object may
    // stand later in the file, because fields are set only after every object is made.
    void field(const char* n, Ref<SceneObject>& v) override {
        Node j;
        if (!value(n, j)) return;
        if (j.type() == json::Type::null) {
            v.reset();
            return;
        }
        std::string path;
        if (!object_path(*j.j, n, path)) return;
        SceneObject* o = b_.find(path);
        if (!o) return fail(n, "no object \"" + path + "\" in this file");
        v = Ref<SceneObject>(o);
    }
    // Accepts null, a path string, or {"object": path, "type": name}. The string form relies on
    // the type the field declares; the object form can name a more exact one.
    void field_component(const char* n, ComponentRefAccess& v) override {
        Node node;
        if (!value(n, node)) return;
        const Json* j = node.j;
        if (j->is_null()) {
            v.set(nullptr);
            return;
        }
        std::string path;
        // May be null when the field declares no single component type; then the data has to name
        // one.
        const ComponentType* type = v.type;
        if (j->is_object()) {
            // The members are checked here because object_path() looks only at "object" and would
            // pass over a misspelt "type".
            for (auto it = j->begin(); it != j->end(); ++it)
                if (it.key() != "object" && it.key() != "type")
                    return fail(n, "unknown member \"" + it.key() + "\" (expected object, type)");
            auto t = j->find("type");
            if (t != j->end()) {
                if (!t->is_string()) return fail(n, "type: expected a component type name, got " + kind(*t));
                // The named type replaces the declared one for the lookup only. Whether the
                // component found fits the field is decided by v.set() below.
                type = Registry::find(t->get<std::string>());
                if (!type) return fail(n, "no component type \"" + t->get<std::string>() + "\"");
            }
        }
        if (!object_path(*j, n, path)) return;
        // Comes after object_path() so that the message can show the path the data gave, already
        // in the form it needs.
        if (!type) return fail(n, "say which component: {\"object\": \"" + path + "\", \"type\": \"...\"}");
        SceneObject* o = b_.find(path);
        if (!o) return fail(n, "no object \"" + path + "\" in this file");
        Component* c = o->get_by_type(type);
        if (!c) return fail(n, "no component " + type->name + " on \"" + path + "\"");
        // set() refuses a component the field cannot hold, which happens when the data names a
        // registered type that is present on the object but doesn't fit.
        if (!v.set(c))
            return fail(n, "the component " + type->name + " on \"" + path + "\" is of another type");
    }
    // A string and an object mean different things here: "items/AK" is a template's resource path,
    // while {"object": "Root/Gun"} uses an object of this same file as the template. Null empties
    // the field.
    void field(const char* n, Template& v) override {
        Node node;
        if (!value(n, node)) return;
        const Json* j = node.j;
        if (j->is_null()) {
            v = Template{};
            return;
        }
        if (j->is_string()) {
            const std::string path = j->get<std::string>();
            std::string what;
            // This can start another load inside the current one. Its failure comes back in what
            // and becomes this field's error, so it ends the outer load too.
            SceneObject* t = b_.load_template(path, what);
            if (!t) return fail(n, what);
            v.path = path;
            v.obj = Ref<SceneObject>(t);
            return;
        }
        // Exactly one member is allowed, so adding a "type" as for a component reference is an
        // error. That "object" holds a string is checked by object_path().
        if (!j->is_object() || j->size() != 1 || !j->contains("object"))
            return fail(n, "expected a template path or {\"object\": \"path in this file\"}" + got(node));
        std::string path;
        if (!object_path(*j, n, path)) return;
        SceneObject* o = b_.find(path);
        if (!o) return fail(n, "no object \"" + path + "\" in this file");
        v.path = path;
        v.obj = Ref<SceneObject>(o);
    }

private:
    // {"$file": ...} in a field's place stands for what it includes.
    bool resolve(Node& v, std::string& what) override {
        // Updates the node's file and include count in place, so an error in the value names the
        // file it came from. On failure v.j keeps the original value.
        const Json* r = b_.resolve(v.j, v.where.file, v.where.includes, what);
        if (r) v.j = r;
        return r != nullptr;
    }

    // Reads the path from a string or from an "object" member. It reports its own failure, so
    // callers just return on false. Null is not accepted here; callers handle it first.
    bool object_path(const Json& j, const char* n, std::string& path) {
        if (j.is_string()) {
            path = j.get<std::string>();
            return true;
        }
        if (j.is_object()) {
            auto o = j.find("object");
            if (o != j.end() && o->is_string()) {
                path = o->get<std::string>();
                return true;
            }
        }
        fail(n, "expected an object path (\"Root/Child\") or null, got " + kind(j));
        return false;
    }

    Build& b_;
};

} // namespace

// The second pass: runs after every object and component is made. It stops at the first bad
// component, and those before it stay configured until the caller's undo() destroys them.
bool Build::configure() {
    for (const Pending& p : pending_) {
        // Copies, because resolve() changes both and the pending entry is const. The count goes on
        // from where the component was found, so includes around a component and inside its fields
        // share one limit.
        const std::string* file = p.file;
        int includes = p.includes;
        std::string what;
        const Json* fields = resolve(p.fields, file, includes, what);
        if (!fields || !fields->is_object()) {
            fail(p.object,
                 "component " + p.type +
                     ": fields: " + (fields ? "expected an object, got " + kind(*fields) : what),
                 file);
            return false;
        }
        Setter s(*this, Node{fields, {file, includes}});
        // describe() names the component's fields one by one, and each call lands in the Setter
        // overload for that field's type. read() gives false if the data didn't fit, with error()
        // and error_at() telling what and where.
        if (!s.read([&p](Fields& f) { p.c->describe(f); })) {
            fail(p.object, "component " + p.type + ", " + s.error(), s.error_at().where.file);
            return false;
        }
    }
    return true;
}

} // namespace plat::data::detail
