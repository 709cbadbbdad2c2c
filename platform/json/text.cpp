// Text helpers shared by the writer and the readers: strings, floats, whole numbers, nesting depth
// and the parser's messages.
#include "platform/json/json.h"
#include "platform/json/detail/nlohmann_node.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace plat::json {

using nlohmann::json;

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t utf8_length(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    // The caller must pass i < s.size(): this first read is not checked.
    const unsigned char c = b(i);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) return 1;
    // C0 and C1 are left out because they could only begin overlong two-byte forms, so the range
    // test further down needs no case for n == 2.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is refused before the loop could read past it.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}
} // namespace

void append_string(std::string& out, std::string_view s) {
    out += '"';
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const size_t n = utf8_length(s, i);
            if (n == 0) {
                out += "\xEF\xBF\xBD"; // U+FFFD
                // Only one byte is given up, so valid text right behind a bad byte survives: E2 82
                // 41 becomes two U+FFFD and then A.
                ++i;
            } else {
                out.append(s.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
}

void append_float(std::string& out, float v) {
    if (std::isnan(v))
        v = 0;
    else if (std::isinf(v))
        v = v > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    // "-0" would read back as the whole number 0 and lose its sign.
    if (v == 0 && std::signbit(v)) {
        out += "-0.0";
        return;
    }
    char buf[32];
    // With no format or precision given, to_chars picks the shortest text that reads back exactly,
    // whatever the locale; 3.0f comes out as 3, without a point.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) {
        out += '0';
        return;
    }
    out.append(buf, end);
}

bool whole(const json& j, int32_t& out) {
    // Unsigned goes first because is_number_integer() is true for unsigned values too:
    // 18446744073709551615 read as int64_t would wrap to -1 and pass the range test below.
    if (j.is_number_unsigned()) {
        if (j.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
        out = static_cast<int32_t>(j.get<uint64_t>());
        return true;
    }
    if (j.is_number_integer()) {
        const auto i = j.get<int64_t>();
        if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) return false;
        out = static_cast<int32_t>(i);
        return true;
    }
    return j.is_number_float() && whole_double(j.get<double>(), out);
}

bool whole_double(double d, int32_t& out) {
    // Both int32 limits are exact as doubles, so the comparisons lose nothing, and they must
    // precede the cast, which is undefined out of range. 3.0 passes, 3.5 fails.
    if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<int32_t>::min() ||
        d > std::numeric_limits<int32_t>::max())
        return false;
    out = static_cast<int32_t>(d);
    return true;
}

bool narrow(double d, float& out) {
    // Up to half a unit past the largest float still rounds to it; beyond, the cast is undefined.
    constexpr double largest = std::numeric_limits<float>::max();
    // Floats just below the top are 2^104 apart, so half a step is 2^103. The limit itself is
    // refused, since a tie there would round to infinity.
    const double limit = largest + std::ldexp(1.0, 103);
    if (!std::isfinite(d) || std::fabs(d) >= limit) return false;
    out = std::fabs(d) > largest ? static_cast<float>(std::copysign(largest, d)) : static_cast<float>(d);
    return true;
}

// Counts brackets in one flat loop without checking that they match; that is left to the parser.
// With limit 2, [[1]] passes and [[[ fails at its third bracket.
bool depth_ok(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skipping the escaped character keeps \" from ending the string; after a trailing
            // backslash the loop simply ends.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit) return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

std::string parse_message(const char* what) {
    // "[json.exception.parse_error.101] parse error at line 1, column 5: ..." -> from "line".
    std::string m = what;
    if (const size_t at = m.find("at line"); at != std::string::npos) return m.substr(at + 3);
    // Messages without a position lose just the bracketed prefix; text with neither mark is
    // returned whole.
    if (const size_t sp = m.find("] "); sp != std::string::npos) return m.substr(sp + 2);
    return m;
}

} // namespace plat::json
