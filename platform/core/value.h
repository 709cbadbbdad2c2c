// Arguments of named operations and remote calls.
#pragma once

#include "platform/core/math.h"

#include <string>
#include <variant>
#include <vector>

namespace plat {

using Value = std::variant<int, float, bool, std::string, Vec3>;
using Args = std::vector<Value>;

// "int", "float", "bool", "string", "vec3": for log lines about mismatched arguments.
[[nodiscard]] const char* value_kind(const Value& v);

} // namespace plat
