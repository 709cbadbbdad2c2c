// The field reader: sets each component's configured fields from its "fields" object, after every
// object of the file exists.
#include "platform/data/data_impl.h"

#include "platform/json/text.h"

namespace plat::data::detail {

namespace {

// Sets a component's configured fields from its "fields" object, member by member.
class Setter final : public FieldVisitor {
public:
    Setter(Build& b, const Json& fields, const std::string* file, int includes) : b_(b) {
        frames_.push_back({&fields, false, "", 0, file, includes, {}});
    }

    void run(Component& c) {
        Fields f(*this);
        c.describe(f);
        unknown_members(frames_.back());
    }
    [[nodiscard]] bool failed() const { return !error_.empty(); }
    [[nodiscard]] const std::string& error() const { return error_; }
    [[nodiscard]] const std::string* error_file() const { return error_file_; }

    void field(const char* n, bool& v) override {
        if (const Json* j = value(n)) {
            if (!j->is_boolean()) return fail(n, "expected true or false, got " + kind(*j));
            v = j->get<bool>();
        }
    }
    void field(const char* n, int& v) override {
        if (const Json* j = value(n)) {
            int32_t out = 0;
            if (!json::whole(*j, out)) return fail(n, "expected a whole number, got " + kind(*j));
            v = out;
        }
    }
    void field(const char* n, float& v) override {
        if (const Json* j = value(n)) {
            if (!number(*j, v)) return fail(n, "expected a number, got " + kind(*j));
        }
    }
    void field(const char* n, std::string& v) override {
        if (const Json* j = value(n)) {
            if (!j->is_string()) return fail(n, "expected a string, got " + kind(*j));
            v = j->get<std::string>();
        }
    }
    void field(const char* n, Vec2& v) override {
        if (const Json* j = value(n)) {
            float f[2] = {v.x, v.y};
            std::string what;
            if (!floats(*j, {"x", "y"}, {2}, f, what)) return fail(n, what);
            v = {f[0], f[1]};
        }
    }
    void field(const char* n, Vec3& v) override {
        if (const Json* j = value(n)) {
            std::string what;
            if (!vec3(*j, v, what)) return fail(n, what);
        }
    }
    void field(const char* n, Quat& v) override {
        if (const Json* j = value(n)) {
            std::string what;
            if (!rotation(*j, v, what)) return fail(n, what);
        }
    }
    void field(const char* n, Color& v) override {
        if (const Json* j = value(n)) {
            float f[4] = {v.r, v.g, v.b, 1};
            std::string what;
            const size_t given = floats(*j, {"r", "g", "b", "a"}, {3, 4}, f, what);
            if (!given) return fail(n, what);
            v = {f[0], f[1], f[2], f[3]};
        }
    }
    void field_enum(const char* n, int32_t& v, std::span<const char* const> names) override {
        const Json* j = value(n);
        if (!j) return;
        if (names.empty()) {
            if (!json::whole(*j, v)) return fail(n, "expected a whole number, got " + kind(*j));
            return;
        }
        if (!j->is_string()) return fail(n, "expected one of " + list_names(names) + ", got " + kind(*j));
        const std::string& s = j->get_ref<const std::string&>();
        for (size_t i = 0; i < names.size(); ++i)
            if (s == names[i]) {
                v = static_cast<int32_t>(i);
                return;
            }
        fail(n, "unknown value \"" + s + "\" (one of " + list_names(names) + ")");
    }
    void field(const char* n, Ref<SceneObject>& v) override {
        const Json* j = value(n);
        if (!j) return;
        if (j->is_null()) {
            v.reset();
            return;
        }
        std::string path;
        if (!object_path(*j, n, path)) return;
        SceneObject* o = b_.find(path);
        if (!o) return fail(n, "no object \"" + path + "\" in this file");
        v = Ref<SceneObject>(o);
    }
    void field_component(const char* n, ComponentRefAccess& v) override {
        const Json* j = value(n);
        if (!j) return;
        if (j->is_null()) {
            v.set(nullptr);
            return;
        }
        std::string path;
        const ComponentType* type = v.type;
        if (j->is_object()) {
            for (auto it = j->begin(); it != j->end(); ++it)
                if (it.key() != "object" && it.key() != "type")
                    return fail(n, "unknown member \"" + it.key() + "\" (expected object, type)");
            auto t = j->find("type");
            if (t != j->end()) {
                if (!t->is_string()) return fail(n, "type: expected a component type name, got " + kind(*t));
                type = Registry::find(t->get<std::string>());
                if (!type) return fail(n, "no component type \"" + t->get<std::string>() + "\"");
            }
        }
        if (!object_path(*j, n, path)) return;
        if (!type) return fail(n, "say which component: {\"object\": \"" + path + "\", \"type\": \"...\"}");
        SceneObject* o = b_.find(path);
        if (!o) return fail(n, "no object \"" + path + "\" in this file");
        Component* c = o->get_by_type(type);
        if (!c) return fail(n, "no component " + type->name + " on \"" + path + "\"");
        if (!v.set(c))
            return fail(n, "the component " + type->name + " on \"" + path + "\" is of another type");
    }
    void field(const char* n, Template& v) override {
        const Json* j = value(n);
        if (!j) return;
        if (j->is_null()) {
            v = Template{};
            return;
        }
        if (j->is_string()) {
            const std::string path = j->get<std::string>();
            std::string what;
            SceneObject* t = b_.load_template(path, what);
            if (!t) return fail(n, what);
            v.path = path;
            v.obj = Ref<SceneObject>(t);
            return;
        }
        if (!j->is_object() || j->size() != 1 || !j->contains("object"))
            return fail(n,
                        "expected a template path or {\"object\": \"path in this file\"}, got " + kind(*j));
        std::string path;
        if (!object_path(*j, n, path)) return;
        SceneObject* o = b_.find(path);
        if (!o) return fail(n, "no object \"" + path + "\" in this file");
        v.path = path;
        v.obj = Ref<SceneObject>(o);
    }
    void field(const char* n, Picture& v) override { resource(n, v.name); }
    void field(const char* n, Sound& v) override { resource(n, v.name); }
    void field_list(const char* n, ListAccess& v) override {
        const Json* j = value(n);
        if (!j) return;
        if (!j->is_array()) return fail(n, "expected an array, got " + kind(*j));
        if (!v.resize(j->size()))
            return fail(n, "expected an array of " + std::to_string(v.size()) + " entries, got " +
                               std::to_string(j->size()));
        const std::string* file = file_;
        const int includes = includes_;
        Fields f(*this);
        for (size_t i = 0; i < j->size() && !failed(); ++i) {
            frames_.push_back({&(*j)[i], true, n, i, file, includes, {}});
            v.visit(i, f);
            frames_.pop_back();
        }
    }
    void field_record(const char* n, RecordAccess& v) override {
        const Json* j = value(n);
        if (!j) return;
        if (v.nullable && j->is_null()) {
            v.clear();
            return;
        }
        if (!j->is_object()) return fail(n, "expected an object of fields, got " + kind(*j));
        // A new record: whatever held the old one keeps it.
        if (v.nullable) v.make();
        frames_.push_back({j, false, n, 0, file_, includes_, {}});
        Fields f(*this);
        v.visit(f);
        if (!failed()) unknown_members(frames_.back());
        frames_.pop_back();
    }

private:
    struct Frame {
        const Json* node;
        bool element; // node is the value (a list entry), not an object of named members
        std::string name;
        size_t index;
        const std::string* file;
        int includes;
        std::vector<std::string> used;
    };

    // The value of a member (or the list entry being set), with included files followed; null when
    // absent or after an error. Sets file_ and includes_ to where the value came from.
    const Json* value(const char* n) {
        if (failed()) return nullptr;
        Frame& fr = frames_.back();
        const Json* raw = fr.node;
        if (!fr.element) {
            auto it = fr.node->find(n);
            if (it == fr.node->end()) return nullptr;
            fr.used.emplace_back(n);
            raw = &*it;
        }
        file_ = fr.file;
        includes_ = fr.includes;
        std::string what;
        const Json* v = b_.resolve(raw, file_, includes_, what);
        if (!v) fail(n, what);
        return v;
    }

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

    void resource(const char* n, std::string& name) {
        const Json* j = value(n);
        if (!j) return;
        if (j->is_null()) {
            name.clear();
            return;
        }
        if (!j->is_string()) return fail(n, "expected a resource name, got " + kind(*j));
        name = j->get<std::string>();
    }

    void unknown_members(const Frame& fr) {
        if (failed() || !fr.node->is_object()) return;
        for (auto it = fr.node->begin(); it != fr.node->end(); ++it) {
            bool known = false;
            for (const std::string& u : fr.used) known = known || u == it.key();
            if (!known) {
                file_ = fr.file;
                fail_path(it.key(), "unknown field");
                return;
            }
        }
    }

    void fail(const char* n, const std::string& what) { fail_path(n, what); }

    void fail_path(const std::string& n, const std::string& what) {
        if (failed()) return;
        std::string path;
        auto add = [&path](const std::string& seg) {
            if (seg.empty()) return;
            if (!path.empty() && seg.front() != '[') path += '.';
            path += seg;
        };
        for (size_t i = 1; i < frames_.size(); ++i) {
            const Frame& fr = frames_[i];
            add(fr.element ? fr.name + "[" + std::to_string(fr.index) + "]" : fr.name);
        }
        add(n);
        error_ = "field \"" + path + "\": " + what;
        error_file_ = file_;
    }

    Build& b_;
    std::vector<Frame> frames_;
    const std::string* file_ = nullptr;
    int includes_ = 0;
    std::string error_;
    const std::string* error_file_ = nullptr;
};

} // namespace

bool Build::configure() {
    for (const Pending& p : pending_) {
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
        Setter s(*this, *fields, file, includes);
        s.run(*p.c);
        if (s.failed()) {
            fail(p.object, "component " + p.type + ", " + s.error(), s.error_file());
            return false;
        }
    }
    return true;
}

} // namespace plat::data::detail
