// The JSON writer and reader for plain records (stream_player, allstreams, item_spawns_wrapper...).
// Both directions come from the record's one describe().
//
// Written form: one object, the members in declaration order, no white space.
//   bool true/false; int as an integer; enums as their integer; strings escaped (bytes that are not
//   UTF-8 become U+FFFD, so the text always reads back); floats in the shortest form that reads back
//   to the same float (0.1f -> 0.1). A float that is not finite never reaches the text: NaN is
//   written 0 and an infinity as the largest finite float of its sign.
//   Vec2 {"x","y"}, Vec3 {"x","y","z"}, Quat {"x","y","z","w"}, Color {"r","g","b","a"}.
//   Lists and fixed arrays as arrays; nested records as objects; shared records as objects, or null
//   when empty. Pictures and sounds as their names.
//   References to scene objects, components and templates are live handles, not data: they are left
//   out of an object (and written null inside an array, so that positions are kept); the reader
//   ignores whatever stands in their place.
//
// Reading: members by name, in any order (the writer's order is the quickest); unknown members are
// ignored; missing ones keep the defaults of a freshly made record; of a member named twice, the
// first is read. Malformed text, a wrong type, a number out of range or an enum value without a name is
// rejected with an error and the target is left untouched. Shared records are always freshly made,
// so a record that shared them with the target is never changed. Nesting deeper than max_depth is
// rejected before parsing.
#pragma once

#include "platform/core/fields.h"

#include <functional>
#include <string>
#include <string_view>

namespace plat::json {

inline constexpr int max_depth = 64;

namespace detail {
void write(const std::function<void(Fields&)>& describe, std::string& out);
std::string write(const std::function<void(Fields&)>& describe);
bool read(std::string_view text, const std::function<void(Fields&)>& describe, std::string* error);
} // namespace detail

// Writes into `out`, replacing what it held but keeping its capacity: a record written into the
// same string frame after frame allocates nothing once the string has grown to its size.
template <class T>
requires Described<T>
void write(T& record, std::string& out) {
    detail::write([&record](Fields& f) { record.describe(f); }, out);
}

template <class T>
requires Described<T> std::string write(T& record) {
    return detail::write([&record](Fields& f) { record.describe(f); });
}

// describe() is not const: a const record is written through a copy.
template <class T>
requires Described<T> std::string write(const T& record) {
    T copy = record;
    return write(copy);
}

template <class T>
requires Described<T>
bool read(std::string_view text, T& record, std::string* error = nullptr) {
    T fresh{};
    if (!detail::read(
            text, [&fresh](Fields& f) { fresh.describe(f); }, error))
        return false;
    record = std::move(fresh);
    return true;
}

// Appends a JSON string literal (quotes included) for `s` to `out`.
void append_string(std::string& out, std::string_view s);
// Appends the shortest text that reads back to `v` (see the rules for non-finite values above).
void append_float(std::string& out, float v);

} // namespace plat::json
