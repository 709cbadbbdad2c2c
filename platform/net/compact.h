// The compact form of values on the wire: a list of values split into its shape (the kinds, and
// for a JSON text its keys and punctuation) and its leaves (the numbers, strings and flags). A
// body is either full (every leaf, after the shape when it is sent) or a delta against a full
// state of the same shape that the receiver holds: a mask of the leaves that changed, then
// those alone. An unchanged leaf costs a bit, a flipped flag nothing more.
//
//   shape  := code...            code: 'i' int, 'f' float, 'b' bool, 'v' vec3, 's' string,
//                                'j' len:varint skeleton (a JSON text whose leaves are marks)
//   marks in a skeleton: 1 number (quantised), 2 number kept as its text, 3 string, 4 true/false
//   full   := leaf...            int and number zigzag varint, float f32, bool u8, string len bytes
//   delta  := mask:ceil(n/8) changed-leaf...   int and number: zigzag varint of the difference;
//                                float f32; bool nothing (it flipped); string len bytes
//
// Numbers of a JSON text are sent in hundredths (kStep), so a decoded number differs from the
// written one by at most kStep / 2; an integer stays exact. Numbers too large for that keep
// their text. Floats, ints and strings given as values are exact.
#pragma once

#include "platform/core/value.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat::compact {

inline constexpr double kStep = 0.01;

struct Leaf {
    uint64_t bits = 0; // an int or number (two's complement), a float's bits, or a flag
    std::string text;  // a string, or a number kept as text
};

// Values split. Kept from message to message: its strings and lists keep their storage.
struct Flat {
    std::string shape;
    std::string kinds; // one per leaf: 'I' int or number, 'F' float, 'B' bool, 'S' string
    std::vector<Leaf> leaves;
};

void flatten(std::span<const Value> values, Flat& out);
// The values again, into `out` (whose strings keep their storage). False with `error` when a
// leaf does not fit its kind (an int out of range, a float that is not finite, a text too long).
bool unflatten(const Flat& f, Args& out, std::string* error);

// Whether a shape holds a JSON text: such values are worth a delta.
[[nodiscard]] bool has_text(const Flat& f);
[[nodiscard]] bool same_leaves(const Flat& a, const Flat& b);

// Appended to `out`.
void put_full(const Flat& f, bool with_shape, std::vector<uint8_t>& out);
void put_delta(const Flat& now, const Flat& base, std::vector<uint8_t>& out);
// Standalone: the shape, then every leaf.
void put_values(std::span<const Value> values, std::vector<uint8_t>& out);

// Each reads the whole body, every bound checked; false with `error` saying why. Without the
// shape, `f` must hold it already (with its kinds).
bool get_full(std::span<const uint8_t> body, bool with_shape, Flat& f, std::string* error);
bool get_delta(std::span<const uint8_t> body, const Flat& base, Flat& out, std::string* error);
bool get_values(std::span<const uint8_t> body, Args& out, std::string* error, Flat* scratch = nullptr);

// A channel of deltas: its sender, its object, and its slot ("" for the object's stream, else a
// call's name). Maps of channels are looked up by a ChannelRef without making a string.
struct ChannelKey {
    int sender = 0;
    int id = 0;
    std::string slot;
};
struct ChannelRef {
    int sender = 0;
    int id = 0;
    std::string_view slot;
};
struct ChannelLess {
    using is_transparent = void;
    template <class A, class B> bool operator()(const A& a, const B& b) const {
        if (a.sender != b.sender) return a.sender < b.sender;
        if (a.id != b.id) return a.id < b.id;
        return std::string_view(a.slot) < std::string_view(b.slot);
    }
};

// Varints as every compact body writes them.
void put_varint(uint64_t v, std::vector<uint8_t>& out);
// From `at`, which moves past it; false when the bytes end first or it runs over 10 bytes.
bool get_varint(std::span<const uint8_t> in, size_t& at, uint64_t& v);

} // namespace plat::compact
