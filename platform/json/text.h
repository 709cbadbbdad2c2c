// Helpers shared by the platform's JSON readers (records, level data, preferences).
#pragma once

#include <string>
#include <string_view>

namespace plat::json {

// False when arrays and objects in `text` nest deeper than `limit` (strings are skipped).
[[nodiscard]] bool depth_ok(std::string_view text, int limit);
// A JSON number as a float: false when it is not finite or too large for a float.
[[nodiscard]] bool narrow(double d, float& out);
// The parser's message without its library prefix: "line 3, column 5: syntax error ...".
[[nodiscard]] std::string parse_message(const char* what);

} // namespace plat::json
