// The loader's entry points: loading a scene or template from a file or from text, logging the
// error of the outermost load, and pointing a world's loaders at a data folder.
#include "platform/data/data.h"

#include "platform/data/detail/data_impl.h"

namespace plat::data {

using namespace detail;

namespace {

// Returns false in every case, so a caller can record the error and leave in one statement.
// last_error is set at any depth, while the log line waits for the outermost load, which keeps one
// problem from being logged once per level. The caller must hold a Nest, or outermost() would
// compare the wrong depth.
bool finish(LoadState& st, const Nest& nest, const std::string& what, std::string* error) {
    st.last_error = what;
    if (nest.outermost()) st.world().log().write("level data: " + what);
    if (error) *error = what;
    return false;
}

// Syntax errors return before the Building exists, when there is nothing to undo.
bool scene_from(World& world, std::string_view text, const std::string& name, const std::string& data_dir,
                std::string* error) {
    World::Scope scope(world);
    LoadState& st = world.service<LoadState>();
    Nest nest(st);
    Json root;
    std::string what;
    if (!parse(text, root, what)) return finish(st, nest, name + ": " + what, error);
    World::Building building(world);
    // Declared after root and building, so it is destroyed before them: its pending entries point
    // into root, and undo() has to run while the Building still holds back waking.
    Build b(world, data_dir, name, false);
    if (b.scene(root)) return true;
    b.undo();
    return finish(st, nest, b.error(), error);
}

// Same order of steps as scene_from, but gives back the template's root object. Storing it under a
// path is left to the caller, since text templates have none.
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

// Both loaders capture data_dir by value because the world keeps them after this call returns.
// They pass no error string, so a failure shows through the result, last_error and the log.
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
        // The file never reached scene_from, which would have made the Nest, so one is made here
        // for finish().
        LoadState& st = world.service<LoadState>();
        Nest nest(st);
        return finish(st, nest, file + ": " + what, error);
    }
    return scene_from(world, text, file, data_dir, error);
}

// Collects the first problem in what, and each later step runs only while it is empty. The path
// check thus comes before any file is opened.
SceneObject* load_template_file(World& world, const std::string& data_dir, const std::string& resource_path,
                                std::string* error) {
    LoadState& st = world.service<LoadState>();
    const std::string file = "templates/" + resource_path + ".json";
    std::string what;
    if (!safe_relative_path(resource_path)) {
        what = "template path \"" + resource_path + "\" is not a relative path inside the data folder";
    } else {
        // loading holds the chain of templates now being read. If "a" needs "b" and "b" needs "a",
        // the chain is a, b when "a" is asked for again, and the load ends here instead of
        // recursing forever.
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
    // "items/AK" gives the default name "AK"; "player" has no slash and is used whole.
    const size_t slash = resource_path.rfind('/');
    const std::string default_name =
        slash == std::string::npos ? resource_path : resource_path.substr(slash + 1);
    // The push and pop must enclose the whole nested load. A path left behind would make the next
    // load of the same template look like a cycle.
    st.loading.push_back(resource_path);
    SceneObject* t = template_from(world, text, file, data_dir, default_name, error);
    st.loading.pop_back();
    // Only a complete template is stored, so a failed one is not kept under its path.
    if (t) world.add_template(resource_path, *t);
    return t;
}

bool load_scene_text(World& world, std::string_view text, const std::string& name,
                     const std::string& data_dir, std::string* error) {
    return scene_from(world, text, name, data_dir, error);
}

// Skips the loading chain and add_template, as there is no resource path to record; "template"
// stands in for the default name a file would supply.
SceneObject* load_template_text(World& world, std::string_view text, const std::string& name,
                                const std::string& data_dir, std::string* error) {
    return template_from(world, text, name, data_dir, "template", error);
}

} // namespace plat::data
