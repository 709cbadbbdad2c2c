#include "platform/json/json.h"

#include "platform/json/text.h"

#include <nlohmann/json.hpp>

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
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) return 1;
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
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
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
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) {
        out += '0';
        return;
    }
    out.append(buf, end);
}

bool whole(const json& j, int32_t& out) {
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
    if (j.is_number_float()) {
        const double d = j.get<double>();
        if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<int32_t>::min() ||
            d > std::numeric_limits<int32_t>::max())
            return false;
        out = static_cast<int32_t>(d);
        return true;
    }
    return false;
}

bool narrow(double d, float& out) {
    // Up to half a unit past the largest float still rounds to it; beyond, the cast is undefined.
    constexpr double largest = std::numeric_limits<float>::max();
    const double limit = largest + std::ldexp(1.0, 103);
    if (!std::isfinite(d) || std::fabs(d) >= limit) return false;
    out = std::fabs(d) > largest ? static_cast<float>(std::copysign(largest, d)) : static_cast<float>(d);
    return true;
}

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
    if (const size_t sp = m.find("] "); sp != std::string::npos) return m.substr(sp + 2);
    return m;
}

// ---------------------------------------------------------------------------------------------
// Writer

namespace {
class Writer final : public FieldVisitor {
public:
    std::string out;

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
        frames_.push_back({false, false});
        Fields f(*this);
        for (size_t i = 0, size = v.size(); i < size; ++i) v.visit(i, f);
        frames_.pop_back();
        out += ']';
    }
    void field_record(const char* n, RecordAccess& v) override {
        key(n);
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
    return std::move(w.out);
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {
class Reader final : public FieldVisitor {
public:
    explicit Reader(const json& root) { frames_.push_back({&root, false}); }

    [[nodiscard]] bool failed() const { return !error_.empty(); }
    [[nodiscard]] const std::string& error() const { return error_; }

    void field(const char* n, bool& v) override {
        const json* j = value(n);
        if (!j) return;
        if (!j->is_boolean()) return fail(n, "expected true or false", *j);
        v = j->get<bool>();
    }
    void field(const char* n, int& v) override {
        const json* j = value(n);
        if (!j) return;
        int32_t out = 0;
        if (!whole(*j, out)) return fail(n, "expected a whole number in the int range", *j);
        v = out;
    }
    void field(const char* n, float& v) override {
        const json* j = value(n);
        if (!j) return;
        float out = 0;
        if (!to_float(*j, out)) return fail(n, "expected a finite number", *j);
        v = out;
    }
    void field(const char* n, std::string& v) override {
        const json* j = value(n);
        if (!j) return;
        if (!j->is_string()) return fail(n, "expected a string", *j);
        v = j->get_ref<const std::string&>();
    }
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
    void field_enum(const char* n, int32_t& v, std::span<const char* const> names) override {
        const json* j = value(n);
        if (!j) return;
        int32_t out = 0;
        if (!whole(*j, out)) return fail(n, "expected a whole number (an enumeration value)", *j);
        if (!names.empty() && (out < 0 || static_cast<size_t>(out) >= names.size()))
            return fail(n, "no such enumeration value", *j);
        v = out;
    }
    void field(const char*, Ref<SceneObject>&) override {}
    void field_component(const char*, ComponentRefAccess&) override {}
    void field(const char*, Template&) override {}
    void field(const char* n, Picture& v) override { name_of(n, v.name); }
    void field(const char* n, Sound& v) override { name_of(n, v.name); }
    void field_list(const char* n, ListAccess& v) override {
        const json* j = value(n);
        if (!j) return;
        if (!j->is_array()) return fail(n, "expected an array", *j);
        if (!v.resize(j->size()))
            return fail(n, "expected an array of " + std::to_string(v.size()) + " entries", *j);
        Fields f(*this);
        for (size_t i = 0; i < j->size() && !failed(); ++i) {
            frames_.push_back({&(*j)[i], true, n, i});
            v.visit(i, f);
            frames_.pop_back();
        }
    }
    void field_record(const char* n, RecordAccess& v) override {
        const json* j = value(n);
        if (!j) return;
        if (v.nullable && j->is_null()) {
            v.clear();
            return;
        }
        if (!j->is_object())
            return fail(n, v.nullable ? "expected an object or null" : "expected an object", *j);
        // Always a new record: another record may share the one the target held.
        if (v.nullable) v.make();
        frames_.push_back({j, false, n});
        Fields f(*this);
        v.visit(f);
        frames_.pop_back();
    }

private:
    struct Frame {
        const json* node;
        bool element; // node is the value itself (a list entry), not an object of members
        const char* name = "";
        size_t index = 0;
    };

    // The value for a member (or the list entry being read); null when absent or after an error.
    const json* value(const char* n) {
        if (failed()) return nullptr;
        const Frame& fr = frames_.back();
        if (fr.element) return fr.node;
        auto it = fr.node->find(n);
        return it == fr.node->end() ? nullptr : &*it;
    }

    static bool to_float(const json& j, float& out) {
        if (!j.is_number()) return false;
        const double d = j.get<double>();
        return narrow(d, out);
    }

    void vector(const char* n, std::initializer_list<const char*> keys, std::span<float*> parts) {
        const json* j = value(n);
        if (!j) return;
        if (!j->is_object())
            return fail(n, std::string("expected an object with members ") += key_list(keys), *j);
        size_t i = 0;
        for (const char* k : keys) {
            float* dst = parts[i++];
            auto it = j->find(k);
            if (it == j->end()) continue;
            float out = 0;
            if (!to_float(*it, out))
                return fail(n, std::string("member ") + k + ": expected a finite number", *it);
            *dst = out;
        }
    }

    void name_of(const char* n, std::string& dst) {
        const json* j = value(n);
        if (!j) return;
        if (j->is_null()) {
            dst.clear();
            return;
        }
        if (!j->is_string()) return fail(n, "expected a name (string) or null", *j);
        dst = j->get_ref<const std::string&>();
    }

    static std::string key_list(std::initializer_list<const char*> keys) {
        std::string s;
        for (const char* k : keys) {
            if (!s.empty()) s += ',';
            s += k;
        }
        return s;
    }

    void fail(const char* n, const std::string& what, const json& got) {
        if (failed()) return;
        std::string path;
        auto add = [&path](const std::string& seg) {
            if (seg.empty()) return;
            if (!path.empty() && seg.front() != '[') path += '.';
            path += seg;
        };
        for (size_t i = 1; i < frames_.size(); ++i) {
            const Frame& fr = frames_[i];
            add(fr.element ? std::string(fr.name) + "[" + std::to_string(fr.index) + "]" : fr.name);
        }
        add(n);
        error_ =
            (path.empty() ? std::string("record") : "member " + path) + ": " + what + ", got " + kind(got);
    }

    static std::string kind(const json& j) {
        switch (j.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "a boolean";
        case json::value_t::string:
            return "a string";
        case json::value_t::array:
            return "an array";
        case json::value_t::object:
            return "an object";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return "the number " + j.dump();
        default:
            return "something else";
        }
    }

    std::vector<Frame> frames_;
    std::string error_;
};
} // namespace

bool detail::read(std::string_view text, const std::function<void(Fields&)>& describe, std::string* error) {
    auto failed = [error](std::string msg) {
        if (error) *error = std::move(msg);
        return false;
    };
    if (!depth_ok(text, max_depth))
        return failed("nested deeper than " + std::to_string(max_depth) + " levels");
    json root;
    try {
        root = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        return failed("malformed JSON: " + parse_message(e.what()));
    }
    if (!root.is_object()) return failed("expected a JSON object");
    Reader r(root);
    Fields f(r);
    describe(f);
    if (r.failed()) return failed(r.error());
    return true;
}

} // namespace plat::json
