// The record reader (see json.h).
//
// Records arrive every frame from every peer, so the text is parsed by simdjson's validating parser,
// reused with its padded input buffer from call to call. Whatever it refuses (malformed text, too
// deep, or what it cannot represent: numbers beyond 64 bits, a byte-order mark) goes to nlohmann's
// parser, which decides as it always did and words the error; the same reader then reads either.
#include "platform/json/detail/dom_node.h"
#include "platform/json/json.h"
#include "platform/json/detail/nlohmann_node.h"

#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

namespace plat::json {

using nlohmann::json;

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
    explicit RecordReader(const Node& root, typename FieldReader<Node>::Frames* scratch = nullptr)
        : FieldReader<Node>(record_policy, root, scratch) {}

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
        Node j;
        if (!this->value(n, j)) return;
        int32_t out = 0;
        if (!j.whole(out))
            return this->fail(n, "expected a whole number (an enumeration value)" + this->got(j));
        if (!names.empty() && (out < 0 || static_cast<size_t>(out) >= names.size()))
            return this->fail(n, "no such enumeration value" + this->got(j));
        v = out;
    }
    void field(const char*, Ref<SceneObject>&) override {}
    void field_component(const char*, ComponentRefAccess&) override {}
    void field(const char*, Template&) override {}

private:
    void vector(const char* n, std::initializer_list<const char*> keys, std::span<float*> parts) {
        Node j;
        if (!this->value(n, j)) return;
        if (j.type() != Type::object)
            return this->fail(n, "expected an object with members " + key_list(keys) + this->got(j));
        size_t i = 0;
        for (const char* k : keys) {
            float* dst = parts[i++];
            Node m;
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

// One parser per thread, with the padded copy of the text it needs and the reader's frames; all
// keep their capacity, so that reading a record of a size seen before allocates nothing.
struct FastParser {
    simdjson::dom::parser parser;
    std::vector<char> padded;
    RecordReader<DomNode>::Frames frames;
    bool ready = false;
    bool busy = false; // a describe() that reads a record of its own gets a parser of its own

    // The text's root, or false when the parser refuses it.
    bool parse(std::string_view text, simdjson::dom::element& root) {
        if (!ready) {
            if (parser.allocate(4096, max_depth) != simdjson::SUCCESS) return false;
            ready = true;
        }
        if (padded.size() < text.size() + simdjson::SIMDJSON_PADDING)
            padded.resize(text.size() + simdjson::SIMDJSON_PADDING);
        std::memcpy(padded.data(), text.data(), text.size());
        std::memset(padded.data() + text.size(), 0, simdjson::SIMDJSON_PADDING);
        return parser.parse(padded.data(), text.size(), false).get(root) == simdjson::SUCCESS;
    }
};

// Marks the thread's parser busy while its document is read.
class Borrowed {
public:
    Borrowed() : p_(instance().busy ? nullptr : &instance()) {
        if (p_) p_->busy = true;
    }
    ~Borrowed() {
        if (p_) p_->busy = false;
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    FastParser& get() { return p_ ? *p_ : spare_.emplace(); }

private:
    static FastParser& instance() {
        thread_local FastParser p;
        return p;
    }
    FastParser* p_;
    std::optional<FastParser> spare_;
};
} // namespace

bool detail::read(std::string_view text, const std::function<void(Fields&)>& describe, std::string* error) {
    auto failed = [error](std::string msg) {
        if (error) *error = std::move(msg);
        return false;
    };
    Borrowed borrowed;
    FastParser& parser = borrowed.get();
    simdjson::dom::element fast;
    if (parser.parse(text, fast)) {
        if (!fast.is_object()) return failed("expected a JSON object");
        RecordReader<DomNode> r(DomNode{fast}, &parser.frames);
        if (!r.read(describe)) return failed(r.error());
        return true;
    }
    if (!depth_ok(text, max_depth))
        return failed("nested deeper than " + std::to_string(max_depth) + " levels");
    json root;
    try {
        root = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        return failed("malformed JSON: " + parse_message(e.what()));
    }
    if (!root.is_object()) return failed("expected a JSON object");
    RecordReader<JsonNode<>> r(JsonNode<>{&root});
    if (!r.read(describe)) return failed(r.error());
    return true;
}

} // namespace plat::json
