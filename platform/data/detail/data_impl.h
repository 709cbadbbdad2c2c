// Internal to the data loader: the JSON helpers, the per-world load state and the Build class that
// the loader's .cpp files share. Included only by platform/data's own .cpp files.
//
// The loader works in two passes over one file: first every object and component is made (copies
// of templates included), then every component's fields are set, so that a field may refer to any
// object of the file, before or after it. All of it happens inside one World::Building: nothing is
// woken before the whole file is in place, and on an error everything made is destroyed unwoken.
#pragma once

#include "platform/core/world.h"
#include "platform/json/detail/nlohmann_node.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
class Physics;
}

namespace plat::data::detail {

using Json = nlohmann::json;

// A value of a file being loaded, with the file it came from (for errors) and how many includes
// led there.
struct Where {
    const std::string* file = nullptr;
    int includes = 0;
};
using Node = json::JsonNode<Where>;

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

// --- JSON values and their error text (values.cpp) ---

// How a value reads in an error: "the string \"x\"", "an array", "the number 3"...
std::string kind(const Json& j);
bool number(const Json& j, float& out);
// [a, b, ...] with one of the allowed counts, or an object with the named members (missing members
// keep what `out` held). Returns how many numbers were given, 0 on error.
size_t floats(const Json& j, std::initializer_list<const char*> keys, std::initializer_list<size_t> counts,
              float* out, std::string& what);
bool vec3(const Json& j, Vec3& v, std::string& what);
// A rotation: Euler angles in degrees [pitch, yaw, roll], or a quaternion {x, y, z, w} / [x, y, z, w].
bool rotation(const Json& j, Quat& q, std::string& what);
std::string list_names(std::span<const char* const> names);

// --- The steps of reading one object that need no load (objects.cpp); `what` says what is wrong ---

// "name": absent (left empty) or a non-empty string.
bool read_name(const Json& d, std::string& name, std::string& what);
// Only the members an object may have; "template" and "overrides" only for a copy.
bool known_members(const Json& d, bool copy, std::string& what);
// "tag", "layer", "position", "rotation" and "scale", each when given.
bool read_placement(const Json& d, SceneObject& obj, std::string& what);
// "active", when given.
bool read_active(const Json& d, SceneObject& obj, std::string& what);

// --- A scene's layer matrix (layer_matrix.cpp) ---

struct LayerRow {
    int layer = 0;
    uint32_t touches = 0; // one bit per layer it may touch
};
// The "layers" member of a scene; `what` says what is wrong.
bool read_layer_rows(const Json& list, std::vector<LayerRow>& rows, std::string& what);
// The rows over a matrix where every layer touches every other.
void apply_layer_rows(Physics& physics, const std::vector<LayerRow>& rows);

// --- Files (files.cpp) ---

bool read_file(const std::string& path, std::string& text, std::string& what);
bool parse(std::string_view text, Json& out, std::string& what);

// --- One load (files.cpp: resolve; objects.cpp; components.cpp; field_reader.cpp: configure) ---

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

    // One object of the file: its data, name and members checked, made (or copied), placed, its
    // parts read and its active flag set, one step after the other (objects.cpp).
    SceneObject* object(const Json& raw, SceneObject* parent, const std::string& label,
                        const std::string* file, int includes);
    SceneObject* make(const Json& d, SceneObject* parent, const std::string& label, const std::string& where,
                      const std::string& name, const std::string* file);
    bool parts(const Json& d, SceneObject& obj, const std::string& path, const std::string* file,
               int includes);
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

} // namespace plat::data::detail
