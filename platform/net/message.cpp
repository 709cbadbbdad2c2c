// One serialize function per message, shared by the writer and the reader: what is written is
// exactly what is read. The writer trusts its input; the reader checks every field, because its
// bytes come from another machine.
#include "platform/net/message.h"

#include "platform/net/compact.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace plat {
namespace {

// The readers and writers of single fields are a few instructions each: inlined into the
// message's body, a call costs what its bytes cost.
#define PLAT_FIELD [[gnu::always_inline]] inline

class Writer {
public:
    // Tested with if constexpr in list and props, where a reader has to resize or rebuild the
    // container and the other two must leave it as it is.
    static constexpr bool reading = false;
    explicit Writer(std::vector<uint8_t>& to) : out(to) {}
    std::vector<uint8_t>& out;

    PLAT_FIELD bool u8(uint8_t& v) {
        out.push_back(v);
        return true;
    }
    PLAT_FIELD bool u32(uint32_t& v) {
        uint8_t b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        out.insert(out.end(), b, b + 4);
        return true;
    }
    PLAT_FIELD bool i32(int& v) {
        uint32_t u = static_cast<uint32_t>(v);
        return u32(u);
    }
    PLAT_FIELD bool f32(float& v) {
        uint32_t u = std::bit_cast<uint32_t>(v);
        return u32(u);
    }
    PLAT_FIELD bool boolean(bool& v) {
        uint8_t b = v ? 1 : 0;
        return u8(b);
    }
    PLAT_FIELD bool str(std::string_view s) {
        uint32_t n = static_cast<uint32_t>(s.size());
        u32(n);
        out.insert(out.end(), s.begin(), s.end());
        return true;
    }
    PLAT_FIELD bool count(size_t& n, size_t /*min_element_bytes*/) {
        uint32_t u = static_cast<uint32_t>(n);
        return u32(u);
    }
    PLAT_FIELD bool varint(uint32_t& v) {
        compact::put_varint(v, out);
        return true;
    }
    bool raw(std::span<const uint8_t> b) {
        out.insert(out.end(), b.begin(), b.end());
        return true;
    }
    bool fail(const std::string&) { return false; } // what is written came from a reader
};

// Counts what the writer would write.
class Measurer {
public:
    static constexpr bool reading = false;
    size_t size = 0;

    PLAT_FIELD bool u8(uint8_t&) { return add(1); }
    PLAT_FIELD bool u32(uint32_t&) { return add(4); }
    PLAT_FIELD bool i32(int&) { return add(4); }
    PLAT_FIELD bool f32(float&) { return add(4); }
    PLAT_FIELD bool boolean(bool&) { return add(1); }
    PLAT_FIELD bool str(std::string_view s) { return add(4 + s.size()); }
    PLAT_FIELD bool count(size_t&, size_t) { return add(4); }
    PLAT_FIELD bool varint(uint32_t& v) {
        size_t n = 1;
        for (uint32_t x = v; x >= 0x80; x >>= 7) ++n;
        return add(n);
    }
    bool raw(std::span<const uint8_t> b) { return add(b.size()); }
    bool fail(const std::string&) { return false; }

private:
    bool add(size_t n) {
        size += n;
        return true;
    }
};

class Reader {
public:
    static constexpr bool reading = true;
    explicit Reader(std::span<const uint8_t> in, bool bodies = true) : bodies(bodies), in_(in) {}
    std::string error;
    const bool bodies; // read what bodies hold, or keep them as bytes only

    PLAT_FIELD bool u8(uint8_t& v) {
        if (!need(1)) return false;
        v = in_[pos_++];
        return true;
    }
    PLAT_FIELD bool u32(uint32_t& v) {
        if (!need(4)) return false;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&v, in_.data() + pos_, 4);
            pos_ += 4;
        } else {
            v = 0;
            for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in_[pos_++]) << (8 * i);
        }
        return true;
    }
    PLAT_FIELD bool i32(int& v) {
        uint32_t u = 0;
        if (!u32(u)) return false;
        v = static_cast<int>(u);
        return true;
    }
    PLAT_FIELD bool f32(float& v) {
        uint32_t u = 0;
        if (!u32(u)) return false;
        v = std::bit_cast<float>(u);
        if (!std::isfinite(v)) return fail("a number that is not finite");
        return true;
    }
    PLAT_FIELD bool boolean(bool& v) {
        uint8_t b = 0;
        if (!u8(b)) return false;
        if (b > 1) return fail("a flag that is neither 0 nor 1");
        v = b == 1;
        return true;
    }
    PLAT_FIELD bool str(std::string& s) {
        uint32_t n = 0;
        if (!u32(n)) return false;
        if (n > kMaxString) return fail("a string longer than the limit");
        if (!need(n)) return false;
        const char* from = reinterpret_cast<const char*>(in_.data() + pos_);
        if (s.size() == n) // names come again and again: a copy over the last, no reallocation
            std::copy(from, from + n, s.data());
        else
            s.assign(from, n);
        pos_ += n;
        return true;
    }
    PLAT_FIELD bool count(size_t& n, size_t min_element_bytes) {
        uint32_t u = 0;
        if (!u32(u)) return false;
        if (min_element_bytes > 0 && u > (in_.size() - pos_) / min_element_bytes)
            return fail("a list count larger than the message");
        n = u;
        return true;
    }
    PLAT_FIELD bool varint(uint32_t& v) {
        uint64_t u = 0;
        if (!compact::get_varint(in_, pos_, u)) return fail("a varint that ends early or runs long");
        if (u > UINT32_MAX) return fail("a varint over 32 bits");
        v = static_cast<uint32_t>(u);
        return true;
    }
    // The next `n` bytes, into `out` (which keeps its storage).
    bool raw(std::vector<uint8_t>& out, size_t n) {
        if (!need(n)) return false;
        out.assign(in_.begin() + static_cast<long>(pos_), in_.begin() + static_cast<long>(pos_ + n));
        pos_ += n;
        return true;
    }
    [[nodiscard]] size_t left() const { return in_.size() - pos_; }
    bool fail(const std::string& why) {
        if (error.empty()) error = why + " at byte " + std::to_string(pos_);
        return false;
    }
    [[nodiscard]] bool at_end() const { return pos_ == in_.size(); }
    [[nodiscard]] size_t pos() const { return pos_; }

private:
    PLAT_FIELD bool need(size_t n) {
        // Written as a subtraction because pos_ is at most the size, so it cannot wrap.
        if (in_.size() - pos_ < n) return fail("the message ends early");
        return true;
    }
    std::span<const uint8_t> in_;
    size_t pos_ = 0;
};

// && runs left to right and stops at the first failure, so the order written here is the order on
// the wire.
template <class S> bool vec3(S& s, Vec3& v) {
    return s.f32(v.x) && s.f32(v.y) && s.f32(v.z);
}
template <class S> bool quat(S& s, Quat& q) {
    return s.f32(q.x) && s.f32(q.y) && s.f32(q.z) && s.f32(q.w);
}

// The value of kind I, made so first when `v` holds another kind: one read over a value of the
// same kind keeps its storage (a string its capacity).
template <size_t I> auto& as(Value& v) {
    if (v.index() != I) v.emplace<I>();
    return *std::get_if<I>(&v);
}

template <class S> PLAT_FIELD bool value(S& s, Value& v) {
    // The kind on the wire is the variant's own index, so reordering the alternatives of Value
    // changes the format. A reader overwrites this starting value in the next line.
    uint8_t kind = static_cast<uint8_t>(v.index());
    if (!s.u8(kind)) return false;
    switch (kind) {
    case 0:
        // When writing, kind equals v.index(), so as<> finds the right alternative in place and
        // changes nothing. The const_casts in the encode functions depend on that.
        return s.i32(as<0>(v));
    case 1:
        return s.f32(as<1>(v));
    case 2:
        return s.boolean(as<2>(v));
    case 3:
        return s.str(as<3>(v));
    case 4:
        return vec3(s, as<4>(v));
    default:
        return s.fail("an unknown value kind " + std::to_string(kind));
    }
}

// A list whose elements take at least `min_bytes` each on the wire.
template <class S, class T, class F> PLAT_FIELD bool list(S& s, std::vector<T>& v, size_t min_bytes, F each) {
    // Goes out as the size when writing and is replaced by the count from the wire when reading.
    size_t n = v.size();
    if (!s.count(n, min_bytes)) return false;
    // resize leaves the elements already there in place, so their strings and lists are read over
    // and keep their storage.
    if constexpr (S::reading) v.resize(n);
    for (auto& e : v)
        if (!each(e)) return false;
    return true;
}

// Values as a call or a stream carries them: `len` says whether their length comes first (a
// stream entry) or they run to the end of the message (a call).
template <class S> bool args(S& s, uint32_t& base, std::vector<uint8_t>& body, Args& values, bool len) {
    if (!s.varint(base)) return false;
    if constexpr (S::reading) {
        uint32_t n = static_cast<uint32_t>(s.left());
        if (len && !s.varint(n)) return false;
        if (!s.raw(body, n)) return false;
        if (base != 0 || !s.bodies) return true;
        std::string why;
        if (!compact::get_values(body, values, &why)) return s.fail("values that do not read (" + why + ")");
        return true;
    } else {
        thread_local std::vector<uint8_t> made;
        const std::vector<uint8_t>* b = &body;
        if (body.empty() && base == 0) {
            made.clear();
            compact::put_values(values, made);
            b = &made;
        }
        uint32_t n = static_cast<uint32_t>(b->size());
        if (len) s.varint(n);
        return s.raw(*b);
    }
}

template <class S> bool target(S& s, RpcTarget& t) {
    uint8_t b = static_cast<uint8_t>(t);
    if (!s.u8(b)) return false;
    // Checked before the cast, so t keeps its previous value when the byte names no target.
    if (b > 2) return s.fail("an unknown call target");
    t = static_cast<RpcTarget>(b);
    return true;
}

template <class S> bool options(S& s, RoomOptions& o) {
    if (!(s.boolean(o.visible) && s.boolean(o.open) && s.i32(o.max_players))) return false;
    if (o.max_players < 0) return s.fail("a negative player limit");
    return true;
}

template <class S> bool props(S& s, RoomProps& p) {
    size_t n = p.size();
    // Two empty strings still take a 4-byte length each, hence 8.
    if (!s.count(n, 8)) return false;
    if constexpr (S::reading) {
        // Pairs are rebuilt from nothing, unlike list elements; leftovers from an earlier message
        // would otherwise clash with the new keys below.
        p.clear();
        for (size_t i = 0; i < n; ++i) {
            std::string k, v;
            if (!(s.str(k) && s.str(v))) return false;
            // emplace reports false for a key already present, so a repeated key refuses the
            // message instead of quietly keeping the first value.
            if (!p.emplace(std::move(k), std::move(v)).second) return s.fail("a room property named twice");
        }
    } else {
        for (auto& [k, v] : p) {
            std::string key = k;
            s.str(key);
            s.str(v);
        }
    }
    return true;
}

template <class S> bool rooms(S& s, std::vector<RoomInfo>& r) {
    // The least a room takes: 4 for an empty name's length, 4 and 4 for the two numbers, 1 for the
    // flag.
    return list(s, r, 13, [&s](RoomInfo& i) {
        return s.str(i.name) && s.i32(i.players) && s.i32(i.max_players) && s.boolean(i.open);
    });
}

template <class S> bool ints(S& s, std::vector<int>& v) {
    return list(s, v, 4, [&s](int& i) { return s.i32(i); });
}

template <class S> bool body(S& s, msg::Hello& m) {
    if (!(s.str(m.region) && s.str(m.version))) return false;
    // Wire 1 had no version in its hello: written as it was, so that it is refused with a reason.
    if constexpr (S::reading) {
        if (s.at_end()) return m.wire = 1, true;
        if (!s.varint(m.wire)) return false;
        return m.wire != 1 || s.fail("a wire version 1 said out loud");
    } else {
        return m.wire == 1 || s.varint(m.wire);
    }
}
template <class S> bool body(S& s, msg::Refused& m) {
    return s.str(m.reason);
}
template <class S> bool body(S&, msg::JoinLobby&) {
    return true;
}
template <class S> bool body(S& s, msg::JoinOrCreate& m) {
    return s.str(m.room) && options(s, m.options) && props(s, m.props);
}
template <class S> bool body(S& s, msg::CreateRoom& m) {
    return s.str(m.room) && options(s, m.options) && props(s, m.props) && s.boolean(m.renumber) &&
           s.boolean(m.placed);
}
template <class S> bool body(S& s, msg::Redirect& m) {
    return s.str(m.address);
}
template <class S> bool body(S&, msg::LeaveRoom&) {
    return true;
}
template <class S> bool body(S& s, msg::Rejoin& m) {
    return s.str(m.token) && s.u32(m.received);
}
template <class S> bool body(S&, msg::Welcome&) {
    return true;
}
template <class S> bool body(S& s, msg::LobbyJoined& m) {
    return rooms(s, m.rooms);
}
template <class S> bool body(S& s, msg::RoomList& m) {
    return rooms(s, m.rooms);
}
template <class S> bool body(S& s, msg::JoinedRoom& m) {
    return s.str(m.room) && s.i32(m.actor) && s.i32(m.host) && ints(s, m.players) && options(s, m.options) &&
           props(s, m.props) && s.str(m.token);
}
template <class S> bool body(S& s, msg::JoinFailed& m) {
    return s.str(m.reason);
}
template <class S> bool body(S&, msg::LeftRoom&) {
    return true;
}
template <class S> bool body(S& s, msg::PlayerJoined& m) {
    return s.i32(m.actor);
}
template <class S> bool body(S& s, msg::PlayerLeft& m) {
    return s.i32(m.actor);
}
template <class S> bool body(S& s, msg::HostChanged& m) {
    return s.i32(m.actor);
}
template <class S> bool body(S&, msg::RoomReplayed&) {
    return true;
}
template <class S> bool body(S& s, msg::Call& m) {
    return s.i32(m.sender) && s.i32(m.id) && s.str(m.name) && target(s, m.target) && s.boolean(m.buffered) &&
           args(s, m.base, m.body, m.args, false);
}
template <class S> bool body(S& s, msg::KeptCall& m) {
    return s.i32(m.host) && body(s, m.call);
}
template <class S> bool body(S& s, msg::Create& m) {
    return s.i32(m.sender) && s.i32(m.id) && s.str(m.path) && vec3(s, m.position) && quat(s, m.rotation) &&
           s.boolean(m.room) && s.i32(m.owner);
}
template <class S> bool body(S& s, msg::Destroy& m) {
    return s.i32(m.sender) && s.i32(m.id);
}
template <class S> bool entry(S& s, msg::StreamEntry& e) {
    return s.i32(e.id) && s.varint(e.seq) && args(s, e.base, e.body, e.values, true);
}
template <class S> bool body(S& s, msg::Streams& m) {
    return s.i32(m.sender) && list(s, m.entries, 7, [&s](msg::StreamEntry& e) { return entry(s, e); });
}
template <class S> bool base_entry(S& s, msg::BaseEntry& e) {
    if (!(s.i32(e.id) && s.str(e.slot) && s.varint(e.no) && s.boolean(e.shape))) return false;
    if (e.no == 0) return s.fail("a base numbered 0");
    uint32_t n = static_cast<uint32_t>(e.body.size());
    if (!s.varint(n)) return false;
    if constexpr (S::reading)
        return s.raw(e.body, n);
    else
        return s.raw(e.body);
}
template <class S> bool body(S& s, msg::Bases& m) {
    return s.i32(m.sender) && list(s, m.entries, 11, [&s](msg::BaseEntry& e) { return base_entry(s, e); });
}

// Into `out` as it stands when it holds this type already, so that its strings and lists keep
// their storage; a new message otherwise.
template <size_t I = 0> bool decode_body(uint8_t type, Reader& r, Message& out) {
    if constexpr (I < std::variant_size_v<Message>) {
        using T = std::variant_alternative_t<I, Message>;
        // Walks the alternatives one by one, since type numbers do not follow their order:
        // KeptCall is the last alternative with type 44, after Streams with 43, while Call has
        // index 13 and type 40.
        if (T::type != type) return decode_body<I + 1>(type, r, out);
        if (out.index() != I) out.emplace<I>();
        return body(r, std::get<I>(out));
    } else {
        return r.fail("an unknown message type " + std::to_string(type));
    }
}

} // namespace

std::vector<uint8_t> encode(const Message& m) {
    std::vector<uint8_t> out;
    out.reserve(64); // a call or a small message in one allocation, not one per doubling
    encode(m, out);
    return out;
}

template <class T> void encode_one(const T& m, std::vector<uint8_t>& out) {
    out.clear();
    Writer w(out);
    // A local copy, because u8 takes a reference to a variable it may change and the type is a
    // constant.
    uint8_t type = T::type;
    w.u8(type);
    body(w, const_cast<T&>(m)); // the writer only reads its fields
}

void encode(const Message& m, std::vector<uint8_t>& out) {
    std::visit([&out](const auto& x) { encode_one(x, out); }, m);
}

void encode(const msg::Call& m, std::vector<uint8_t>& out) {
    encode_one(m, out);
}

void encode(const msg::Streams& m, std::vector<uint8_t>& out) {
    encode_one(m, out);
}

// `count` must not exceed the number of entries, which are indexed without a check. The header is
// written by hand because the shared body would write the whole list.
void encode(const msg::Streams& m, size_t count, std::vector<uint8_t>& out) {
    out.clear();
    Writer w(out);
    uint8_t type = msg::Streams::type;
    int sender = m.sender;
    w.u8(type);
    w.i32(sender);
    w.count(count, 0);
    for (size_t i = 0; i < count; ++i) entry(w, const_cast<msg::StreamEntry&>(m.entries[i]));
}

namespace {
void call_head(Writer& w, int id, std::string_view name, RpcTarget to, bool buffered) {
    uint8_t type = msg::Call::type;
    int sender = 0;
    w.u8(type);
    w.i32(sender);
    w.i32(id);
    w.str(name);
    target(w, to);
    w.boolean(buffered);
}
} // namespace

void encode_call(std::vector<uint8_t>& out, int id, std::string_view name, RpcTarget to, bool buffered,
                 std::span<const Value> args) {
    out.clear();
    Writer w(out);
    call_head(w, id, name, to, buffered);
    uint32_t base = 0;
    w.varint(base);
    compact::put_values(args, out);
}

void encode_call(std::vector<uint8_t>& out, int id, std::string_view name, RpcTarget to, uint32_t base,
                 std::span<const uint8_t> delta) {
    out.clear();
    Writer w(out);
    call_head(w, id, name, to, false);
    w.varint(base);
    w.raw(delta);
}

void encode(const msg::Bases& m, size_t count, std::vector<uint8_t>& out) {
    out.clear();
    Writer w(out);
    uint8_t type = msg::Bases::type;
    int sender = m.sender;
    w.u8(type);
    w.i32(sender);
    w.count(count, 0);
    for (size_t i = 0; i < count; ++i) base_entry(w, const_cast<msg::BaseEntry&>(m.entries[i]));
}

// Leaves out the message's type byte, sender and count. An entry with a single float measures 4 +
// 4 + 4 + 1 + 4 = 17 bytes.
size_t encoded_size(const msg::StreamEntry& e) {
    Measurer m;
    entry(m, const_cast<msg::StreamEntry&>(e)); // the measurer only reads its fields
    return m.size;
}

// Looks at each string alone, and one of exactly kMaxString passes. Whether everything together
// fits in a message is tested elsewhere, on the encoded size.
const char* over_limit(std::span<const Value> values) {
    for (const Value& v : values)
        if (const auto* s = std::get_if<std::string>(&v); s && s->size() > kMaxString)
            return "a string longer than the limit";
    return nullptr;
}

std::optional<Message> decode(std::span<const uint8_t> bytes, std::string* error) {
    Message out;
    if (!decode(bytes, out, error)) return std::nullopt;
    return out;
}

bool decode(std::span<const uint8_t> bytes, Message& out, std::string* error, Bodies bodies) {
    if (bytes.size() > kMaxMessage) {
        if (error) *error = "a message of " + std::to_string(bytes.size()) + " bytes, longer than the limit";
        return false;
    }
    if (!bytes.empty() && bytes[0] == kBatchType) {
        if (error) *error = "a batch where one message belongs";
        return false;
    }
    Reader r(bytes, bodies == Bodies::read);
    uint8_t type = 0;
    bool ok = r.u8(type) && decode_body(type, r, out);
    if (ok && !r.at_end()) ok = r.fail("bytes after the end of the message");
    if (!ok && error) *error = r.error;
    return ok;
}

bool unbatch(std::span<const uint8_t> bytes, std::vector<std::span<const uint8_t>>& out, std::string* error) {
    if (bytes.empty() || bytes[0] != kBatchType) {
        out.push_back(bytes);
        return true;
    }
    const size_t first = out.size();
    for (size_t at = 1; at < bytes.size();) {
        uint64_t n = bytes[at];
        const char* why = nullptr;
        // Most messages are short: their length is one byte.
        const bool length = n < 0x80 ? (++at, true) : compact::get_varint(bytes, at, n);
        if (!length)
            why = "a batch's length that ends early";
        else if (n == 0 || n > bytes.size() - at)
            why = "a batch's message longer than the batch";
        else if (bytes[at] == kBatchType)
            why = "a batch inside a batch";
        if (why) {
            out.resize(first);
            if (error) *error = std::string(why) + " at byte " + std::to_string(at);
            return false;
        }
        out.push_back(bytes.subspan(at, n));
        at += n;
    }
    if (out.size() == first) {
        if (error) *error = "an empty batch";
        return false;
    }
    return true;
}

void batch_add(std::vector<uint8_t>& batch, std::span<const uint8_t> message) {
    // The length written here rather than through put_varint: the relay adds every message to
    // the batch of every seat it goes to.
    if (batch.empty()) batch.push_back(kBatchType);
    uint64_t v = message.size();
    for (; v >= 0x80; v >>= 7) batch.push_back(static_cast<uint8_t>(v | 0x80));
    batch.push_back(static_cast<uint8_t>(v));
    batch.insert(batch.end(), message.begin(), message.end());
}

void restamp_call(std::span<const uint8_t> call, int sender, std::vector<uint8_t>& out) {
    out.assign(call.begin(), call.end());
    // The type byte, then the sender: the call's first field.
    if (out.size() < 5 || out[0] != msg::Call::type) return;
    const auto u = static_cast<uint32_t>(sender);
    for (int i = 0; i < 4; ++i) out[1 + static_cast<size_t>(i)] = static_cast<uint8_t>(u >> (8 * i));
}

const char* message_name(const Message& m) {
    static const char* const names[] = {
        "hello",        "join_lobby",  "join_or_create", "leave_room", "welcome",       "lobby_joined",
        "room_list",    "joined_room", "join_failed",    "left_room",  "player_joined", "player_left",
        "host_changed", "call",        "create",         "destroy",    "streams",       "kept_call",
        "refused",      "bases",       "create_room",    "redirect",   "room_replayed", "rejoin"};
    static_assert(std::size(names) == std::variant_size_v<Message>);
    return names[m.index()];
}

#undef PLAT_FIELD

} // namespace plat
