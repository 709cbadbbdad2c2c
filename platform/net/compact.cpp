// Values split into shape and leaves, and the bodies made of them. The writer trusts its input;
// every reader checks each length and kind, because its bytes come from another machine.
#include "platform/net/compact.h"

#include "platform/net/message.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace plat::compact {
namespace {

constexpr uint8_t kNumber = 1, kNumberText = 2, kString = 3, kFlag = 4;
// Beyond this a number keeps its text: hundredths stay exact integers in a double below it.
constexpr double kLargest = 1e13;

uint64_t zigzag(int64_t v) {
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
int64_t unzigzag(uint64_t u) {
    return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
}

Leaf& next_leaf(Flat& f, size_t& n) {
    if (n == f.leaves.size()) f.leaves.emplace_back();
    return f.leaves[n++];
}

bool is_mark(char c) {
    return c >= 1 && c <= 4;
}

// A JSON text as skeleton and leaves, appended to the flat form; false (and nothing kept) when
// it is not one this reads, which then travels as a plain string.
bool flatten_text(std::string_view t, Flat& f, size_t& n) {
    const size_t shape_at = f.shape.size(), kinds_at = f.kinds.size(), leaves_at = n;
    auto fail = [&] {
        f.shape.resize(shape_at);
        f.kinds.resize(kinds_at);
        n = leaves_at;
        return false;
    };
    if (t.empty() || (t[0] != '{' && t[0] != '[')) return false;
    f.shape += 'j';
    std::string skeleton; // short: keys and punctuation
    for (size_t i = 0; i < t.size();) {
        const char c = t[i];
        if (c == '"') {
            size_t j = i + 1;
            while (j < t.size() && t[j] != '"') j += t[j] == '\\' ? 2 : 1;
            if (j >= t.size()) return fail();
            size_t k = j + 1;
            while (k < t.size() && (t[k] == ' ' || t[k] == '\n' || t[k] == '\t' || t[k] == '\r')) ++k;
            const std::string_view inside = t.substr(i + 1, j - i - 1);
            for (char x : inside)
                if (is_mark(x)) return fail();
            if (k < t.size() && t[k] == ':') {
                skeleton.append(t.substr(i, j + 1 - i)); // a key
            } else {
                skeleton += static_cast<char>(kString);
                f.kinds += 'S';
                next_leaf(f, n).text.assign(inside);
            }
            i = j + 1;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t j = i;
            while (j < t.size() && (std::strchr("0123456789+-.eE", t[j]) && t[j] != '\0')) ++j;
            const std::string_view token = t.substr(i, j - i);
            double v = 0;
            const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
            Leaf& leaf = next_leaf(f, n);
            if (ec == std::errc() && end == token.data() + token.size() && std::fabs(v) < kLargest) {
                skeleton += static_cast<char>(kNumber);
                f.kinds += 'I';
                leaf.bits = static_cast<uint64_t>(std::llround(v / kStep));
            } else {
                skeleton += static_cast<char>(kNumberText);
                f.kinds += 'S';
                leaf.text.assign(token);
            }
            i = j;
        } else if (t.compare(i, 4, "true") == 0 || t.compare(i, 5, "false") == 0) {
            skeleton += static_cast<char>(kFlag);
            f.kinds += 'B';
            next_leaf(f, n).bits = t[i] == 't' ? 1 : 0;
            i += t[i] == 't' ? 4 : 5;
        } else if (t.compare(i, 4, "null") == 0) {
            skeleton += "null";
            i += 4;
        } else if (std::strchr("{}[],: \t\n\r", c) && c != '\0') {
            skeleton += c;
            ++i;
        } else {
            return fail();
        }
    }
    std::vector<uint8_t> len;
    put_varint(skeleton.size(), len);
    f.shape.append(len.begin(), len.end());
    f.shape += skeleton;
    return true;
}

void render_number(int64_t q, std::string& out) {
    const bool negative = q < 0;
    const uint64_t u = negative ? 0 - static_cast<uint64_t>(q) : static_cast<uint64_t>(q);
    if (negative) out += '-';
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, u / 100);
    out.append(digits, end);
    if (const unsigned frac = static_cast<unsigned>(u % 100); frac != 0) {
        out += '.';
        out += static_cast<char>('0' + frac / 10);
        if (frac % 10) out += static_cast<char>('0' + frac % 10);
    }
}

// A shape read from the wire, checked, and its kinds worked out.
bool read_shape(std::string_view shape, std::string& kinds, std::string* error) {
    kinds.clear();
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(shape.data()), shape.size());
    for (size_t i = 0; i < shape.size();) {
        switch (shape[i++]) {
        case 'i':
            kinds += 'I';
            break;
        case 'f':
            kinds += 'F';
            break;
        case 'b':
            kinds += 'B';
            break;
        case 'v':
            kinds += "FFF";
            break;
        case 's':
            kinds += 'S';
            break;
        case 'j': {
            uint64_t len = 0;
            if (!get_varint(bytes, i, len) || len > shape.size() - i)
                return fail("a text's shape ends early");
            for (char c : shape.substr(i, len))
                if (c == kNumber)
                    kinds += 'I';
                else if (c == kNumberText || c == kString)
                    kinds += 'S';
                else if (c == kFlag)
                    kinds += 'B';
            i += len;
            break;
        }
        default:
            return fail("an unknown kind in a shape");
        }
    }
    return true;
}

struct In {
    std::span<const uint8_t> bytes;
    size_t at = 0;
    std::string* error;
    bool fail(const char* why) {
        if (error && error->empty()) *error = std::string(why) + " at byte " + std::to_string(at);
        return false;
    }
    bool varint(uint64_t& v) { return get_varint(bytes, at, v) || fail("a number that ends early"); }
    bool f32(uint64_t& v) {
        if (bytes.size() - at < 4) return fail("a float that ends early");
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(bytes[at++]) << (8 * i);
        v = u;
        return true;
    }
    bool text(std::string& s) {
        uint64_t n = 0;
        if (!varint(n)) return false;
        if (n > kMaxString) return fail("a string longer than the limit");
        if (n > bytes.size() - at) return fail("a string that ends early");
        s.assign(reinterpret_cast<const char*>(bytes.data() + at), n);
        at += n;
        return true;
    }
    bool leaf(char kind, Leaf& l) {
        switch (kind) {
        case 'I':
            return varint(l.bits) && (l.bits = static_cast<uint64_t>(unzigzag(l.bits)), true);
        case 'F':
            return f32(l.bits);
        case 'B':
            if (at >= bytes.size()) return fail("a flag that ends early");
            if (bytes[at] > 1) return fail("a flag that is neither 0 nor 1");
            l.bits = bytes[at++];
            return true;
        default:
            return text(l.text);
        }
    }
};

void put_f32(uint64_t bits, std::vector<uint8_t>& out) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void put_text(const std::string& s, std::vector<uint8_t>& out) {
    put_varint(s.size(), out);
    out.insert(out.end(), s.begin(), s.end());
}

void put_leaf(char kind, const Leaf& l, std::vector<uint8_t>& out) {
    switch (kind) {
    case 'I':
        return put_varint(zigzag(static_cast<int64_t>(l.bits)), out);
    case 'F':
        return put_f32(l.bits, out);
    case 'B':
        return out.push_back(static_cast<uint8_t>(l.bits));
    default:
        return put_text(l.text, out);
    }
}

bool same_leaf(char kind, const Leaf& a, const Leaf& b) {
    return kind == 'S' ? a.text == b.text : a.bits == b.bits;
}

} // namespace

void put_varint(uint64_t v, std::vector<uint8_t>& out) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

bool get_varint(std::span<const uint8_t> in, size_t& at, uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 70; shift += 7) {
        if (at >= in.size()) return false;
        const uint8_t b = in[at++];
        v |= static_cast<uint64_t>(b & 0x7f) << shift;
        // One way to write each number: a last byte of 0 after others is refused.
        if (!(b & 0x80)) return (shift == 0 || b != 0) && (shift < 63 || b <= 1);
    }
    return false;
}

void flatten(std::span<const Value> values, Flat& out) {
    out.shape.clear();
    out.kinds.clear();
    size_t n = 0;
    for (const Value& v : values) {
        switch (v.index()) {
        case 0:
            out.shape += 'i';
            out.kinds += 'I';
            next_leaf(out, n).bits = static_cast<uint64_t>(static_cast<int64_t>(std::get<int>(v)));
            break;
        case 1:
            out.shape += 'f';
            out.kinds += 'F';
            next_leaf(out, n).bits = std::bit_cast<uint32_t>(std::get<float>(v));
            break;
        case 2:
            out.shape += 'b';
            out.kinds += 'B';
            next_leaf(out, n).bits = std::get<bool>(v) ? 1 : 0;
            break;
        case 3: {
            const std::string& s = std::get<std::string>(v);
            if (flatten_text(s, out, n)) break;
            out.shape += 's';
            out.kinds += 'S';
            next_leaf(out, n).text = s;
            break;
        }
        case 4: {
            const Vec3& p = std::get<Vec3>(v);
            out.shape += 'v';
            out.kinds += "FFF";
            for (float x : {p.x, p.y, p.z}) next_leaf(out, n).bits = std::bit_cast<uint32_t>(x);
            break;
        }
        default:
            break;
        }
    }
    out.leaves.resize(n);
}

bool unflatten(const Flat& f, Args& out, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (f.leaves.size() != f.kinds.size()) return fail("leaves that do not match their shape");
    size_t values = 0, leaf = 0;
    auto value = [&]() -> Value& {
        if (values == out.size()) out.emplace_back();
        return out[values++];
    };
    auto as_float = [&](float& x) {
        x = std::bit_cast<float>(static_cast<uint32_t>(f.leaves[leaf++].bits));
        return std::isfinite(x);
    };
    const std::span<const uint8_t> shape(reinterpret_cast<const uint8_t*>(f.shape.data()), f.shape.size());
    for (size_t i = 0; i < f.shape.size();) {
        switch (f.shape[i++]) {
        case 'i': {
            const auto x = static_cast<int64_t>(f.leaves[leaf++].bits);
            if (x < INT32_MIN || x > INT32_MAX) return fail("an int out of range");
            value() = static_cast<int>(x);
            break;
        }
        case 'f': {
            float x = 0;
            if (!as_float(x)) return fail("a number that is not finite");
            value() = x;
            break;
        }
        case 'b':
            value() = f.leaves[leaf++].bits != 0;
            break;
        case 'v': {
            Vec3 p;
            if (!(as_float(p.x) && as_float(p.y) && as_float(p.z)))
                return fail("a number that is not finite");
            value() = p;
            break;
        }
        case 's': {
            Value& v = value();
            if (v.index() != 3) v.emplace<3>();
            std::get<3>(v) = f.leaves[leaf++].text;
            break;
        }
        case 'j': {
            uint64_t len = 0;
            get_varint(shape, i, len); // checked when the shape was read
            Value& v = value();
            if (v.index() != 3) v.emplace<3>();
            std::string& s = std::get<3>(v);
            s.clear();
            for (char c : std::string_view(f.shape).substr(i, len)) {
                switch (c) {
                case kNumber:
                    render_number(static_cast<int64_t>(f.leaves[leaf++].bits), s);
                    break;
                case kNumberText:
                    s += f.leaves[leaf++].text;
                    break;
                case kString:
                    s += '"';
                    s += f.leaves[leaf++].text;
                    s += '"';
                    break;
                case kFlag:
                    s += f.leaves[leaf++].bits ? "true" : "false";
                    break;
                default:
                    s += c;
                }
                if (s.size() > kMaxString) return fail("a text longer than the limit");
            }
            i += len;
            break;
        }
        default:
            return fail("an unknown kind in a shape");
        }
    }
    out.resize(values);
    return true;
}

bool has_text(const Flat& f) {
    // A 'j' can only stand where a value starts, but a varint or a key may hold the byte too:
    // a false yes costs only a delta where a full body would do.
    return f.shape.find('j') != std::string::npos;
}

bool same_leaves(const Flat& a, const Flat& b) {
    if (a.kinds != b.kinds || a.leaves.size() != b.leaves.size()) return false;
    for (size_t i = 0; i < a.leaves.size(); ++i)
        if (!same_leaf(a.kinds[i], a.leaves[i], b.leaves[i])) return false;
    return true;
}

void put_full(const Flat& f, bool with_shape, std::vector<uint8_t>& out) {
    if (with_shape) put_text(f.shape, out);
    for (size_t i = 0; i < f.leaves.size(); ++i) put_leaf(f.kinds[i], f.leaves[i], out);
}

void put_delta(const Flat& now, const Flat& base, std::vector<uint8_t>& out) {
    const size_t n = now.leaves.size();
    const size_t mask_at = out.size();
    out.resize(mask_at + (n + 7) / 8, 0);
    for (size_t i = 0; i < n; ++i) {
        const char kind = now.kinds[i];
        const Leaf& l = now.leaves[i];
        const Leaf& b = base.leaves[i];
        if (same_leaf(kind, l, b)) continue;
        out[mask_at + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
        if (kind == 'I')
            put_varint(zigzag(static_cast<int64_t>(l.bits - b.bits)), out);
        else if (kind != 'B')
            put_leaf(kind, l, out);
    }
}

void put_values(std::span<const Value> values, std::vector<uint8_t>& out) {
    thread_local Flat f;
    flatten(values, f);
    put_full(f, true, out);
}

bool get_full(std::span<const uint8_t> body, bool with_shape, Flat& f, std::string* error) {
    In in{body, 0, error};
    if (with_shape) {
        uint64_t n = 0;
        if (!in.varint(n)) return false;
        if (n > kMaxString) return in.fail("a string longer than the limit");
        if (n > body.size() - in.at) return in.fail("a string that ends early");
        const std::string_view shape(reinterpret_cast<const char*>(body.data() + in.at), n);
        in.at += n;
        // The same shape again, as a channel's values mostly come: its kinds are known.
        if (shape != f.shape) {
            f.shape.assign(shape);
            if (!read_shape(f.shape, f.kinds, error)) {
                f.shape.clear(); // the kinds are a shape's only while they match it
                f.kinds.clear();
                return false;
            }
        }
    }
    // Every leaf takes a byte at least: a shape cannot ask for more than the body holds.
    if (f.kinds.size() > body.size() - in.at) return in.fail("more leaves than the body holds");
    f.leaves.resize(f.kinds.size());
    for (size_t i = 0; i < f.kinds.size(); ++i)
        if (!in.leaf(f.kinds[i], f.leaves[i])) return false;
    if (in.at != body.size()) return in.fail("bytes after the end of a body");
    return true;
}

bool get_delta(std::span<const uint8_t> body, const Flat& base, Flat& out, std::string* error) {
    In in{body, 0, error};
    const size_t n = base.leaves.size();
    if (base.kinds.size() != n) return in.fail("a base that does not match its shape");
    const size_t mask = (n + 7) / 8;
    if (body.size() < mask) return in.fail("a delta that ends early");
    if (out.shape != base.shape) out.shape = base.shape;
    if (out.kinds != base.kinds) out.kinds = base.kinds;
    out.leaves.resize(n);
    in.at = mask;
    for (size_t i = 0; i < n; ++i) {
        Leaf& l = out.leaves[i];
        const Leaf& b = base.leaves[i];
        const char kind = base.kinds[i];
        if (!(body[i / 8] & (1u << (i % 8)))) {
            if (kind == 'S')
                l.text = b.text;
            else
                l.bits = b.bits;
            continue;
        }
        uint64_t d = 0;
        if (kind == 'I') {
            if (!in.varint(d)) return false;
            l.bits = b.bits + static_cast<uint64_t>(unzigzag(d));
        } else if (kind == 'B') {
            l.bits = b.bits ^ 1;
        } else if (!in.leaf(kind, l)) {
            return false;
        }
    }
    if (n % 8 && (body[mask - 1] >> (n % 8))) return in.fail("a mask naming leaves past the last");
    if (in.at != body.size()) return in.fail("bytes after the end of a delta");
    return true;
}

bool get_values(std::span<const uint8_t> body, Args& out, std::string* error, Flat* scratch) {
    thread_local Flat own;
    Flat& f = scratch ? *scratch : own;
    return get_full(body, true, f, error) && unflatten(f, out, error);
}

} // namespace plat::compact
