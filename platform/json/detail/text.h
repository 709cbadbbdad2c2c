// Helpers shared by the platform's JSON readers (records, level data, preferences).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace plat::json {

// False when arrays and objects in `text` nest deeper than `limit` (strings are skipped).
[[nodiscard]] bool depth_ok(std::string_view text, int limit);
// A JSON number that is a whole number in the int32 range (3 and 3.0 both are).
[[nodiscard]] bool whole(const nlohmann::json& j, int32_t& out);
// The parser's message without its library prefix: "line 3, column 5: syntax error ...".
[[nodiscard]] std::string parse_message(const char* what);

} // namespace plat::json
