#include "platform/data/object_steps.h"

#include "platform/data/detail/data_impl.h"

namespace plat::data {

namespace {

bool parsed(std::string_view text, detail::Json& out, std::string& what) {
    out = detail::Json::parse(text, nullptr, false);
    if (out.is_object()) return true;
    what = out.is_discarded() ? "not JSON" : "expected an object, got " + detail::kind(out);
    return false;
}

} // namespace

bool read_name(std::string_view object, std::string& name, std::string& what) {
    detail::Json j;
    return parsed(object, j, what) && detail::read_name(j, name, what);
}

bool known_members(std::string_view object, bool copy, std::string& what) {
    detail::Json j;
    return parsed(object, j, what) && detail::known_members(j, copy, what);
}

bool read_placement(std::string_view object, SceneObject& obj, std::string& what) {
    detail::Json j;
    return parsed(object, j, what) && detail::read_placement(j, obj, what);
}

bool read_active(std::string_view object, SceneObject& obj, std::string& what) {
    detail::Json j;
    return parsed(object, j, what) && detail::read_active(j, obj, what);
}

} // namespace plat::data
