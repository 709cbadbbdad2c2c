// Level and template files -> scene objects with components and their configured fields.
//
// The files are JSON under a data folder: scene N is <data>/scenes/N.json, the template with
// resource path P is <data>/templates/P.json. data/README.md describes the format.
//
// A load is all or nothing: the first problem (bad syntax, an unknown component or field, a wrong
// type, a reference that leads nowhere, an enumeration name that does not exist...) ends it with one
// error naming the file, the object and the field; everything the load made is destroyed before any
// of it was woken, the error is logged and the call returns false (or null).
// Components are woken (on_create, on_enable) only once the whole file is in place, so they see
// their configured fields and every object they refer to.
#pragma once

#include <string>
#include <string_view>

namespace plat {
class World;
class SceneObject;
} // namespace plat

namespace plat::data {

// Points the world's scene loader and template loader at the files under data_dir, so that
// World::load_scene_now(N) and World::load_template(P) read them (templates on first use).
void install(World& world, const std::string& data_dir);

// A scene file: `file` is relative to data_dir ("scenes/0.json"), and errors call it so.
bool load_scene_file(World& world, const std::string& data_dir, const std::string& file,
                     std::string* error = nullptr);
// The stored template with this resource path ("player", "items/AK"), read from
// <data_dir>/templates/<path>.json and kept in the world under that path. Null on error.
SceneObject* load_template_file(World& world, const std::string& data_dir, const std::string& resource_path,
                                std::string* error = nullptr);

// The same from text (tests, tools): `name` is what errors call the text; files named by
// {"$file": ...} are read from data_dir. A template read from text is not kept under any path.
bool load_scene_text(World& world, std::string_view text, const std::string& name = "<text>",
                     const std::string& data_dir = ".", std::string* error = nullptr);
SceneObject* load_template_text(World& world, std::string_view text, const std::string& name = "<text>",
                                const std::string& data_dir = ".", std::string* error = nullptr);

// True for a relative path of plain names ("items/AK", "catalogue.json"): no leading '/', no
// empty, "." or ".." parts, no backslash or NUL. Data names only files inside the data folder.
[[nodiscard]] bool safe_relative_path(std::string_view path);

} // namespace plat::data
