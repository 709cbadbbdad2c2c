// The loader works in two passes over one file: first every object and component is made (copies
// of templates included), then every component's fields are set, so that a field may refer to any
// object of the file, before or after it. All of it happens inside one World::Building: nothing is
// woken before the whole file is in place, and on an error everything made is destroyed unwoken.
#include "platform/data/data.h"

#include "platform/core/world.h"
#include "platform/json/text.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

namespace plat::data {

using Json = nlohmann::json;

namespace {
constexpr int max_nesting = 128; // arrays and objects in one file
constexpr int max_includes = 16; // files included by included files

// Per world: the templates being loaded (a template that holds itself would never end), how deeply
// loads nest (only the outermost one logs its error), and the error of the last template load.
class LoadState final : public Service {
public:
    explicit LoadState(World& w) : Service(w) {}
    std::vector<std::string> loading;
    int depth = 0;
    std::string last_error;
};

class Nest {
public:
    explicit Nest(LoadState& s) : s_(s) { ++s_.depth; }
    ~Nest() { --s_.depth; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    [[nodiscard]] bool outermost() const { return s_.depth == 1; }

private:
    LoadState& s_;
};

std::string kind(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return j.get<bool>() ? "true" : "false";
    case Json::value_t::string:
        return "the string \"" + j.get<std::string>() + "\"";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "the number " + j.dump();
    default:
        return "something else";
    }
}

bool read_file(const std::string& path, std::string& text, std::string& what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        what = std::string("cannot open it (") + std::strerror(errno) + ")";
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        what = "cannot read it";
        return false;
    }
    text = ss.str();
    return true;
}

bool parse(std::string_view text, Json& out, std::string& what) {
    if (!json::depth_ok(text, max_nesting)) {
        what = "nested deeper than " + std::to_string(max_nesting) + " levels";
        return false;
    }
    try {
        out = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        what = "bad JSON at " + json::parse_message(e.what());
        return false;
    }
    return true;
}

bool number(const Json& j, float& out) {
    return j.is_number() && json::narrow(j.get<double>(), out);
}

// [a, b, ...] with one of the allowed counts, or an object with the named members (missing members
// keep what `out` held). Returns how many numbers were given, 0 on error.
size_t floats(const Json& j, std::initializer_list<const char*> keys, std::initializer_list<size_t> counts,
              float* out, std::string& what) {
    std::string names;
    for (const char* k : keys) names += (names.empty() ? "" : ", ") + std::string(k);
    if (j.is_array()) {
        bool fits = false;
        for (size_t c : counts) fits = fits || c == j.size();
        if (!fits) {
            what = "expected an array of " + std::to_string(*counts.begin()) +
                   (counts.size() > 1 ? " or " + std::to_string(*(counts.end() - 1)) : std::string()) +
                   " numbers [" + names + "], got " + std::to_string(j.size()) + " entries";
            return 0;
        }
        for (size_t i = 0; i < j.size(); ++i)
            if (!number(j[i], out[i])) {
                what = "entry " + std::to_string(i) + ": expected a number, got " + kind(j[i]);
                return 0;
            }
        return j.size();
    }
    if (j.is_object()) {
        size_t i = 0;
        for (const char* k : keys) {
            auto it = j.find(k);
            if (it != j.end() && !number(*it, out[i])) {
                what = std::string("member ") + k + ": expected a number, got " + kind(*it);
                return 0;
            }
            ++i;
        }
        for (auto it = j.begin(); it != j.end(); ++it) {
            bool known = false;
            for (const char* k : keys) known = known || it.key() == k;
            if (!known) {
                what = "unknown member \"" + it.key() + "\" (expected " + names + ")";
                return 0;
            }
        }
        return keys.size();
    }
    what = "expected [" + names + "], got " + kind(j);
    return 0;
}

bool vec3(const Json& j, Vec3& v, std::string& what) {
    float f[3] = {v.x, v.y, v.z};
    if (!floats(j, {"x", "y", "z"}, {3}, f, what)) return false;
    v = {f[0], f[1], f[2]};
    return true;
}

// A rotation: Euler angles in degrees [pitch, yaw, roll], or a quaternion {x, y, z, w} / [x, y, z, w].
bool rotation(const Json& j, Quat& q, std::string& what) {
    if (j.is_array() && j.size() == 3) {
        Vec3 e;
        if (!vec3(j, e, what)) return false;
        q = Quat::euler(e);
        return true;
    }
    float f[4] = {q.x, q.y, q.z, q.w};
    if (!floats(j, {"x", "y", "z", "w"}, {3, 4}, f, what)) return false;
    const float len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2] + f[3] * f[3]);
    if (!(len > 1e-6f) || !std::isfinite(len)) {
        what = "a quaternion of length 0 is no rotation";
        return false;
    }
    q = Quat(f[0], f[1], f[2], f[3]).normalized();
    return true;
}

std::string list_names(std::span<const char* const> names) {
    std::string s;
    for (const char* n : names) s += (s.empty() ? "" : ", ") + std::string(n);
    return s;
}
} // namespace

bool safe_relative_path(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return path.find('\\') == std::string_view::npos && path.find('\0') == std::string_view::npos;
}

namespace {

class Setter;

// One load of one file.
class Build {
public:
    Build(World& w, std::string data_dir, std::string file, bool as_template)
        : world_(w), data_dir_(std::move(data_dir)), file_(std::move(file)), as_template_(as_template) {}

    bool scene(const Json& root);
    SceneObject* template_root(const Json& root, const std::string& default_name);
    // Destroys everything this load made; nothing of it was woken.
    void undo() {
        for (SceneObject* o : tops_) world_.destroy(o);
        tops_.clear();
    }
    [[nodiscard]] const std::string& error() const { return error_; }
    [[nodiscard]] bool failed() const { return !error_.empty(); }

    // For the Setter.
    const Json* resolve(const Json* v, const std::string*& file, int& includes, std::string& what);
    [[nodiscard]] SceneObject* find(std::string_view path) const;
    SceneObject* load_template(const std::string& path, std::string& what);

private:
    struct Pending {
        Component* c;
        const Json* fields;
        const std::string* file;
        int includes;
        std::string object; // path of the object in the file
        std::string type;
    };

    SceneObject* object(const Json& raw, SceneObject* parent, const std::string& label,
                        const std::string* file, int includes);
    bool component(const Json& raw, SceneObject& obj, const std::string& path, const std::string* file,
                   int includes);
    bool override_entry(const Json& raw, SceneObject& root, const std::string& path, const std::string* file,
                        int includes);
    bool configure();
    void fail(const std::string& object, const std::string& what, const std::string* file = nullptr) {
        if (failed()) return;
        error_ = file_ + ": ";
        if (!object.empty()) error_ += "object \"" + object + "\": ";
        error_ += what;
        if (file && file != &file_) error_ += " (in " + *file + ")";
    }

    World& world_;
    std::string data_dir_;
    std::string file_;
    bool as_template_;
    std::vector<SceneObject*> tops_; // the file's top-level objects, which paths start from
    std::vector<Pending> pending_;
    std::map<std::string, std::unique_ptr<Json>> files_; // included files, read once per load
    std::deque<Json> merged_;                            // an included object with members added
    std::string error_;
};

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

const Json* Build::resolve(const Json* v, const std::string*& file, int& includes, std::string& what) {
    while (v->is_object()) {
        auto spec_it = v->find("$file");
        if (spec_it == v->end()) return v;
        if (++includes > max_includes) {
            what = "files include each other more than " + std::to_string(max_includes) + " deep";
            return nullptr;
        }
        if (!spec_it->is_string()) {
            what = "$file: expected a file name, got " + kind(*spec_it);
            return nullptr;
        }
        std::string name = spec_it->get<std::string>();
        std::string member;
        if (const size_t hash = name.find('#'); hash != std::string::npos) {
            member = name.substr(hash + 1);
            name.resize(hash);
        }
        if (!safe_relative_path(name)) {
            what = "$file \"" + name + "\": not a relative path inside the data folder";
            return nullptr;
        }
        auto it = files_.find(name);
        if (it == files_.end()) {
            std::string text;
            auto parsed = std::make_unique<Json>();
            if (!read_file(data_dir_ + "/" + name, text, what) || !parse(text, *parsed, what)) {
                what = "$file \"" + name + "\": " + what;
                return nullptr;
            }
            it = files_.emplace(name, std::move(parsed)).first;
        }
        const Json* content = it->second.get();
        if (!member.empty()) {
            auto m = content->is_object() ? content->find(member) : content->end();
            if (!content->is_object() || m == content->end()) {
                what = "$file \"" + name + "\" has no member \"" + member + "\"";
                return nullptr;
            }
            content = &*m;
        }
        if (v->size() > 1) {
            // Members beside "$file" are added to (or replace those of) the included object.
            if (!content->is_object()) {
                what = "$file \"" + name + "\": members beside $file need an object to add to, got " +
                       kind(*content);
                return nullptr;
            }
            Json merged = *content;
            for (auto m = v->begin(); m != v->end(); ++m)
                if (m.key() != "$file") merged[m.key()] = m.value();
            merged_.push_back(std::move(merged));
            content = &merged_.back();
        }
        file = &it->first;
        v = content;
    }
    return v;
}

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
        if (it.key() != "objects" && it.key() != "comment") {
            fail("", "unknown member \"" + it.key() + "\" (expected objects)");
            return false;
        }
    auto objs = root.find("objects");
    if (objs == root.end()) return true; // an empty scene
    const std::string* file = &file_;
    int includes = 0;
    std::string what;
    const Json* list = resolve(&*objs, file, includes, what);
    if (!list || !list->is_array()) {
        fail("", list ? "objects: expected an array, got " + kind(*list) : "objects: " + what, file);
        return false;
    }
    for (size_t i = 0; i < list->size() && !failed(); ++i)
        object((*list)[i], nullptr, "objects[" + std::to_string(i) + "]", file, includes);
    return !failed() && configure();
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
    if (d->is_object() && !d->contains("name")) {
        named = *d;
        named["name"] = default_name;
        merged_.push_back(std::move(named));
        d = &merged_.back();
    }
    SceneObject* t = object(*d, nullptr, default_name, file, includes);
    if (!t || failed() || !configure()) return nullptr;
    return t;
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
    if (auto n = d->find("name"); n != d->end()) {
        if (!n->is_string() || n->get_ref<const std::string&>().empty()) {
            fail(label, "name: expected a non-empty string, got " + kind(*n), file);
            return nullptr;
        }
        name = n->get<std::string>();
    }

    const std::string where = name.empty() ? label : path_of(name);
    const bool copy = d->contains("template");
    for (auto it = d->begin(); it != d->end(); ++it) {
        static const char* const plain[] = {"name",     "tag",   "layer",      "active",   "position",
                                            "rotation", "scale", "components", "children", "comment"};
        bool known = copy && (it.key() == "template" || it.key() == "overrides");
        for (const char* k : plain) known = known || it.key() == k;
        if (!known) {
            fail(where,
                 "unknown member \"" + it.key() + "\"" +
                     (it.key() == "overrides" ? " (only for copies of templates)" : ""),
                 file);
            return nullptr;
        }
    }

    SceneObject* obj = nullptr;
    if (copy) {
        const Json& t = *d->find("template");
        if (as_template_) {
            fail(label, "a template file cannot hold a copy of another template", file);
            return nullptr;
        }
        if (!t.is_string()) {
            fail(label, "template: expected a resource path, got " + kind(t), file);
            return nullptr;
        }
        SceneObject* src = load_template(t.get<std::string>(), what);
        if (!src) {
            fail(where, what, file);
            return nullptr;
        }
        obj = world_.instantiate(*src, parent);
        if (!obj) {
            fail(label, "the template \"" + t.get<std::string>() + "\" could not be copied", file);
            return nullptr;
        }
        obj->name = name.empty() ? src->name : name;
    } else {
        if (name.empty()) {
            fail(label, "an object needs a name", file);
            return nullptr;
        }
        obj = as_template_ ? &world_.create_template_object(name, parent) : &world_.create(name, parent);
    }
    if (!parent) tops_.push_back(obj);
    const std::string path = path_of(obj->name);

    if (auto it = d->find("tag"); it != d->end()) {
        if (!it->is_string()) {
            fail(path, "tag: expected a string, got " + kind(*it), file);
            return nullptr;
        }
        obj->tag = it->get<std::string>();
    }
    if (auto it = d->find("layer"); it != d->end()) {
        int32_t layer = -1;
        if (!json::whole(*it, layer) || layer < 0 || layer > 31) {
            fail(path, "layer: expected a whole number 0..31, got " + kind(*it), file);
            return nullptr;
        }
        obj->set_layer(layer);
    }
    if (auto it = d->find("position"); it != d->end()) {
        if (!vec3(*it, obj->local_position, what)) {
            fail(path, "position: " + what, file);
            return nullptr;
        }
    }
    if (auto it = d->find("rotation"); it != d->end()) {
        Vec3 e;
        if (!it->is_array() || it->size() != 3 || !vec3(*it, e, what)) {
            fail(path,
                 "rotation: " + (what.empty() ? "expected Euler angles in degrees [pitch, yaw, roll]" : what),
                 file);
            return nullptr;
        }
        obj->set_local_euler_angles(e);
    }
    if (auto it = d->find("scale"); it != d->end()) {
        if (!vec3(*it, obj->local_scale, what)) {
            fail(path, "scale: " + what, file);
            return nullptr;
        }
    }
    auto each = [&](const char* key, auto&& fn) {
        auto it = d->find(key);
        if (it == d->end()) return true;
        const std::string* f = file;
        int inc = includes;
        const Json* list = resolve(&*it, f, inc, what);
        if (!list || !list->is_array()) {
            fail(path, std::string(key) + ": " + (list ? "expected an array, got " + kind(*list) : what), f);
            return false;
        }
        for (size_t i = 0; i < list->size(); ++i)
            if (!fn((*list)[i], i, f, inc)) return false;
        return true;
    };
    const bool ok = each("components", [&](const Json& c, size_t, const std::string* f,
                                           int inc) { return component(c, *obj, path, f, inc); }) &&
                    each("overrides", [&](const Json& c, size_t, const std::string* f,
                                          int inc) { return override_entry(c, *obj, path, f, inc); }) &&
                    each("children", [&](const Json& c, size_t i, const std::string* f, int inc) {
                        return object(c, obj, path + "/[" + std::to_string(i) + "]", f, inc) != nullptr;
                    });
    if (!ok) return nullptr;
    if (auto it = d->find("active"); it != d->end()) {
        if (!it->is_boolean()) {
            fail(path, "active: expected true or false, got " + kind(*it), file);
            return nullptr;
        }
        obj->set_active(it->get<bool>());
    }
    return obj;
}

bool Build::component(const Json& raw, SceneObject& obj, const std::string& path, const std::string* file,
                      int includes) {
    std::string what;
    const Json* d = resolve(&raw, file, includes, what);
    if (!d || !d->is_object()) {
        fail(path, d ? "components: expected {\"type\": ..., \"fields\": {...}}, got " + kind(*d) : what,
             file);
        return false;
    }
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
    if (auto f = d->find("fields"); f != d->end())
        pending_.push_back({&c, &*f, file, includes, path, type_name});
    return true;
}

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
    if (auto f = d->find("fields"); f != d->end())
        pending_.push_back({c, &*f, file, includes, target_path, type_name});
    return true;
}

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

// ---------------------------------------------------------------------------------------------

bool finish(LoadState& st, const Nest& nest, const std::string& what, std::string* error) {
    st.last_error = what;
    if (nest.outermost()) st.world().log().write("level data: " + what);
    if (error) *error = what;
    return false;
}

bool scene_from(World& world, std::string_view text, const std::string& name, const std::string& data_dir,
                std::string* error) {
    World::Scope scope(world);
    LoadState& st = world.service<LoadState>();
    Nest nest(st);
    Json root;
    std::string what;
    if (!parse(text, root, what)) return finish(st, nest, name + ": " + what, error);
    World::Building building(world);
    Build b(world, data_dir, name, false);
    if (b.scene(root)) return true;
    b.undo();
    return finish(st, nest, b.error(), error);
}

SceneObject* template_from(World& world, std::string_view text, const std::string& name,
                           const std::string& data_dir, const std::string& default_name, std::string* error) {
    World::Scope scope(world);
    LoadState& st = world.service<LoadState>();
    Nest nest(st);
    Json root;
    std::string what;
    if (!parse(text, root, what)) {
        finish(st, nest, name + ": " + what, error);
        return nullptr;
    }
    World::Building building(world);
    Build b(world, data_dir, name, true);
    if (SceneObject* t = b.template_root(root, default_name)) return t;
    b.undo();
    finish(st, nest, b.error(), error);
    return nullptr;
}
} // namespace

void install(World& world, const std::string& data_dir) {
    world.set_scene_loader([data_dir](World& w, int index) {
        return load_scene_file(w, data_dir, "scenes/" + std::to_string(index) + ".json");
    });
    world.set_template_loader(
        [data_dir](World& w, const std::string& path) { return load_template_file(w, data_dir, path); });
}

bool load_scene_file(World& world, const std::string& data_dir, const std::string& file, std::string* error) {
    std::string text;
    std::string what;
    if (!read_file(data_dir + "/" + file, text, what)) {
        LoadState& st = world.service<LoadState>();
        Nest nest(st);
        return finish(st, nest, file + ": " + what, error);
    }
    return scene_from(world, text, file, data_dir, error);
}

SceneObject* load_template_file(World& world, const std::string& data_dir, const std::string& resource_path,
                                std::string* error) {
    LoadState& st = world.service<LoadState>();
    const std::string file = "templates/" + resource_path + ".json";
    std::string what;
    if (!safe_relative_path(resource_path)) {
        what = "template path \"" + resource_path + "\" is not a relative path inside the data folder";
    } else {
        for (const std::string& p : st.loading)
            if (p == resource_path) what = "the template \"" + resource_path + "\" contains itself";
    }
    std::string text;
    if (what.empty() && !read_file(data_dir + "/" + file, text, what)) what = file + ": " + what;
    if (!what.empty()) {
        Nest nest(st);
        finish(st, nest, what, error);
        return nullptr;
    }
    const size_t slash = resource_path.rfind('/');
    const std::string default_name =
        slash == std::string::npos ? resource_path : resource_path.substr(slash + 1);
    st.loading.push_back(resource_path);
    SceneObject* t = template_from(world, text, file, data_dir, default_name, error);
    st.loading.pop_back();
    if (t) world.add_template(resource_path, *t);
    return t;
}

bool load_scene_text(World& world, std::string_view text, const std::string& name,
                     const std::string& data_dir, std::string* error) {
    return scene_from(world, text, name, data_dir, error);
}

SceneObject* load_template_text(World& world, std::string_view text, const std::string& name,
                                const std::string& data_dir, std::string* error) {
    return template_from(world, text, name, data_dir, "template", error);
}

} // namespace plat::data
