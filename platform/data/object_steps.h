// The steps of reading one level object that need no load, each on the object's JSON text alone.
// The loader runs them on the objects of the file it reads; here they can be tried one by one.
// Each returns false and says in `what` what is wrong (text that is not a JSON object included).
#pragma once

#include <string>
#include <string_view>

namespace plat {
class SceneObject;
}

namespace plat::data {

// "name": absent (left empty) or a non-empty string.
bool read_name(std::string_view object, std::string& name, std::string& what);
// Only the members an object may have; "template" and "overrides" only for a copy.
bool known_members(std::string_view object, bool copy, std::string& what);
// "tag", "layer", "position", "rotation" and "scale", each when given.
bool read_placement(std::string_view object, SceneObject& obj, std::string& what);
// "active", when given.
bool read_active(std::string_view object, SceneObject& obj, std::string& what);

} // namespace plat::data
