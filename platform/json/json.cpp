/*
 * Writes records as JSON text and reads them back, both by walking a record's describe() with a
 * field visitor. detail::write opens an object and lets the Writer append each member to one
 * string, with a stack of frames deciding where commas and names go. detail::read checks nesting
 * depth on the raw text, parses it into a tree and runs the same kind of walk with a RecordReader,
 * whose base class finds members and keeps the first error. The string and number helpers hold the
 * rules both directions depend on, so that a finite float written here reads back as the same
 * value.
 */
#include "platform/json/json.h"

#include "platform/json/nlohmann_node.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

namespace plat::json {

using nlohmann::json;

// ---------------------------------------------------------------------------------------------
// Text helpers

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t utf8_length(std::string_view s, size_t i) {
    // Plain char may be signed, so bytes from 0x80 up would compare as negative without this cast.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, so leaving them out here is why the
    // overlong check below needs only lengths 3 and 4.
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
    // Must come before the loop: a sequence cut off by the end of the text would otherwise be read
    // past its end.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}
} // namespace

// Appends s as a quoted JSON string. Valid UTF-8 is copied as it is, and what is not valid is
// replaced, so the output is valid UTF-8 whatever bytes come in.
void append_string(std::string& out, std::string_view s) {
    out += '"';
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const size_t n = utf8_length(s, i);
            if (n == 0) {
                out += "\xEF\xBF\xBD"; // U+FFFD
                // Only one byte is skipped, so good text after a broken sequence survives: E2 82
                // 41 gives two replacement characters and then "A".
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

// JSON has no notation for NaN or infinity, so NaN is written as 0 and an infinity as the largest
// float of the same sign.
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
    // Without a precision, to_chars gives the shortest text that reads back as the same float, in
    // any locale: 0.1f becomes 0.1, not the longer digits of its double value. It adds no
    // terminating zero, hence the append up to end.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) {
        out += '0';
        return;
    }
    out.append(buf, end);
}

bool whole(const json& j, int32_t& out) {
    // Unsigned has to be tested first, because is_number_integer() is true for unsigned values
    // too; 18446744073709551615 taken as int64_t would turn into -1 and pass the range check.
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
    // The range is checked before the cast, which is undefined for values outside it. Both int32
    // limits are exact as doubles, so 2147483647.0 passes and 2147483648.0 does not.
    if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<int32_t>::min() ||
        d > std::numeric_limits<int32_t>::max())
        return false;
    out = static_cast<int32_t>(d);
    return true;
}

bool narrow(double d, float& out) {
    // Up to half a unit past the largest float still rounds to it; beyond, the cast is undefined.
    constexpr double largest = std::numeric_limits<float>::max();
    // Floats just below the largest are 2^104 apart, so half a step is 2^103. A value exactly at
    // the limit would round up to infinity, hence >= in the test below.
    const double limit = largest + std::ldexp(1.0, 103);
    if (!std::isfinite(d) || std::fabs(d) >= limit) return false;
    // The clamp matters for our own output: append_float writes the largest float as
    // 3.4028235e+38, which as a double lies slightly above it and must still read back as that
    // float.
    out = std::fabs(d) > largest ? static_cast<float>(std::copysign(largest, d)) : static_cast<float>(d);
    return true;
}

// Scans the text once without building anything. With a limit of 2, "[[1]]" passes and "[[[" stops
// at the third bracket. Whether brackets match is left to the parser.
bool depth_ok(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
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
    // A message without a position loses only its bracketed prefix; one with neither is returned
    // whole.
    if (const size_t sp = m.find("] "); sp != std::string::npos) return m.substr(sp + 2);
    return m;
}

// ---------------------------------------------------------------------------------------------
// Writer

namespace {
// Every field call needs an open frame, since key() looks at the innermost one; begin_object()
// must therefore come before the first member.
class Writer final : public FieldVisitor {
public:
    std::string out;

    // Writes no name of its own: for a nested record, key() has to run first, while the parent's
    // frame is still innermost, so that comma and name belong to the parent.
    void begin_object() {
        out += '{';
        frames_.push_back({false, true});
    }
    void end_object() {
        frames_.pop_back();
        out += '}';
    }

    void field(const char* n, bool& v) override {
        key(n);
        out += v ? "true" : "false";
    }
    void field(const char* n, int& v) override {
        key(n);
        out += std::to_string(v);
    }
    void field(const char* n, float& v) override {
        key(n);
        append_float(out, v);
    }
    void field(const char* n, std::string& v) override {
        key(n);
        append_string(out, v);
    }
    // {"x":..,"y":..}: names and values of one vector or colour, in order.
    void members(std::initializer_list<std::pair<const char*, float>> m) {
        // The separator starts as the opening brace and turns into a comma after the first pair,
        // so the list must hold at least one pair. Names are written unescaped.
        char sep = '{';
        for (const auto& [name, value] : m) {
            out += sep;
            out += '"';
            out += name;
            out += "\":";
            append_float(out, value);
            sep = ',';
        }
        out += '}';
    }
    void field(const char* n, Vec2& v) override {
        key(n);
        members({{"x", v.x}, {"y", v.y}});
    }
    void field(const char* n, Vec3& v) override {
        key(n);
        members({{"x", v.x}, {"y", v.y}, {"z", v.z}});
    }
    void field(const char* n, Quat& v) override {
        key(n);
        members({{"x", v.x}, {"y", v.y}, {"z", v.z}, {"w", v.w}});
    }
    void field(const char* n, Color& v) override {
        key(n);
        members({{"r", v.r}, {"g", v.g}, {"b", v.b}, {"a", v.a}});
    }
    void field_enum(const char* n, int32_t& v, std::span<const char* const>) override {
        key(n);
        out += std::to_string(v);
    }
    void field(const char*, Ref<SceneObject>&) override { skipped(); }
    void field_component(const char*, ComponentRefAccess&) override { skipped(); }
    void field(const char*, Template&) override { skipped(); }
    void field(const char* n, Picture& v) override {
        key(n);
        append_string(out, v.name);
    }
    void field(const char* n, Sound& v) override {
        key(n);
        append_string(out, v.name);
    }
    void field_list(const char* n, ListAccess& v) override {
        key(n);
        out += '[';
        // Entries go through the same field calls as members; this frame makes key() write their
        // commas but leave out the names.
        frames_.push_back({false, false});
        Fields f(*this);
        for (size_t i = 0, size = v.size(); i < size; ++i) v.visit(i, f);
        frames_.pop_back();
        out += ']';
    }
    void field_record(const char* n, RecordAccess& v) override {
        key(n);
        // An absent record becomes null, which the reader's field_record() turns back into a
        // cleared one when the record is nullable.
        if (!v.present()) {
            out += "null";
            return;
        }
        begin_object();
        Fields f(*this);
        v.visit(f);
        end_object();
    }

private:
    struct Frame {
        bool any;       // something was written in this object or array
        bool is_object; // members have keys
    };

    // Must run before the value is appended: it writes the comma if something came before in this
    // frame, then the name if the frame is an object.
    void key(const char* n) {
        Frame& fr = frames_.back();
        if (fr.any) out += ',';
        fr.any = true;
        if (fr.is_object) {
            append_string(out, n);
            out += ':';
        }
    }
    // A live reference: nothing in an object, a placeholder in an array.
    void skipped() {
        // Returns before key(), so no stray comma is left. In an array the null keeps later
        // entries at their index.
        if (frames_.back().is_object) return;
        key("");
        out += "null";
    }

    std::vector<Frame> frames_;
};
} // namespace

std::string detail::write(const std::function<void(Fields&)>& describe) {
    Writer w;
    w.out.reserve(128);
    w.begin_object();
    Fields f(w);
    describe(f);
    w.end_object();
    // out is a member of w, not a local of its own, so without the move it would be copied.
    return std::move(w.out);
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {
// Records: unknown members are ignored (a newer peer may send more); errors name the member.
const ReadPolicy record_policy{{.whole = "expected a whole number in the int range",
                                .number = "expected a finite number",
                                .name = "expected a name (string) or null",
                                .record = "expected an object",
                                .shared_record = "expected an object or null",
                                .values_in_errors = false,
                                .count_in_size_error = false,
                                .quoted_path = false},
                               false};

// Enumerations are their numbers, vectors objects of named members; references are live handles,
// never data, so whatever stands in their place is ignored.
template <class Node> class RecordReader final : public FieldReader<Node> {
public:
    using FieldReader<Node>::field;
    // The base class keeps the policy by reference, so it has to outlive the reader; record_policy
    // is static and does.
    explicit RecordReader(const Node& root) : FieldReader<Node>(record_policy, root) {}

    void field(const char* n, Vec2& v) override {
        float* parts[] = {&v.x, &v.y};
        vector(n, {"x", "y"}, parts);
    }
    void field(const char* n, Vec3& v) override {
        float* parts[] = {&v.x, &v.y, &v.z};
        vector(n, {"x", "y", "z"}, parts);
    }
    void field(const char* n, Quat& v) override {
        float* parts[] = {&v.x, &v.y, &v.z, &v.w};
        vector(n, {"x", "y", "z", "w"}, parts);
    }
    void field(const char* n, Color& v) override {
        float* parts[] = {&v.r, &v.g, &v.b, &v.a};
        vector(n, {"r", "g", "b", "a"}, parts);
    }
    // The number may be written 2 or 2.0. Three names allow 0 to 2; with no names, any int32 is
    // accepted. On an error v keeps its value.
    void field_enum(const char* n, int32_t& v, std::span<const char* const> names) override {
        Node j;
        if (!this->value(n, j)) return;
        int32_t out = 0;
        if (!j.whole(out))
            return this->fail(n, "expected a whole number (an enumeration value)" + this->got(j));
        if (!names.empty() && (out < 0 || static_cast<size_t>(out) >= names.size()))
            return this->fail(n, "no such enumeration value" + this->got(j));
        v = out;
    }
    // These never look the member up, so they raise no error and leave the target as it was, also
    // for the null the Writer puts in an array.
    void field(const char*, Ref<SceneObject>&) override {}
    void field_component(const char*, ComponentRefAccess&) override {}
    void field(const char*, Template&) override {}

private:
    // keys and parts match by position. A missing member keeps its present value: {"y":2} read
    // into (1,1,1) gives (1,2,1). Parts are stored one by one, so those before a bad member have
    // already changed when the error is raised.
    void vector(const char* n, std::initializer_list<const char*> keys, std::span<float*> parts) {
        Node j;
        if (!this->value(n, j)) return;
        if (j.type() != Type::object)
            return this->fail(n, "expected an object with members " + key_list(keys) + this->got(j));
        size_t i = 0;
        for (const char* k : keys) {
            float* dst = parts[i++];
            Node m;
            // Asks j directly, because value() would search the innermost frame, which is still
            // the record that holds the vector.
            if (!j.find(k, m)) continue;
            float out = 0;
            if (!this->to_float(m, out))
                return this->fail(n,
                                  std::string("member ") + k + ": expected a finite number" + this->got(m));
            *dst = out;
        }
    }

    static std::string key_list(std::initializer_list<const char*> keys) {
        std::string s;
        for (const char* k : keys) {
            if (!s.empty()) s += ',';
            s += k;
        }
        return s;
    }
};
} // namespace

// Returns false with a message in error, which may be null. Members read before a failure stay
// changed in the caller's record.
bool detail::read(std::string_view text, const std::function<void(Fields&)>& describe, std::string* error) {
    auto failed = [error](std::string msg) {
        if (error) *error = std::move(msg);
        return false;
    };
    // Checked first, so that text nested too deeply is turned down before a tree is built for it.
    if (!depth_ok(text, max_depth))
        return failed("nested deeper than " + std::to_string(max_depth) + " levels");
    // Declared outside the try block because the reader's node points at it for the whole walk.
    json root;
    try {
        root = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        return failed("malformed JSON: " + parse_message(e.what()));
    }
    // A bare number or an array is valid JSON too, but has no named members to read.
    if (!root.is_object()) return failed("expected a JSON object");
    RecordReader<JsonNode<>> r(JsonNode<>{&root});
    if (!r.read(describe)) return failed(r.error());
    return true;
}

} // namespace plat::json
