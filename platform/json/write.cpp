// The record writer: one object, members in declaration order, no white space (see json.h).
#include "platform/json/json.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

namespace plat::json {

namespace {
class Writer final : public FieldVisitor {
public:
    explicit Writer(std::string& to) : out(to) {}
    std::string& out;

    void begin_object() {
        out += '{';
        push({false, true});
    }
    void end_object() {
        pop();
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
        push({false, false});
        Fields f(*this);
        for (size_t i = 0, size = v.size(); i < size; ++i) v.visit(i, f);
        pop();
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
        Frame& fr = back();
        if (fr.any) out += ',';
        fr.any = true;
        if (fr.is_object) {
            append_string(out, n);
            out += ':';
        }
    }
    // A live reference: nothing in an object, a placeholder in an array.
    void skipped() {
        if (back().is_object) return;
        key("");
        out += "null";
    }

    // The open objects and arrays; only records nested deeper than the first few need the heap.
    void push(Frame f) {
        if (depth_ < shallow_.size())
            shallow_[depth_] = f;
        else
            deep_.push_back(f);
        ++depth_;
    }
    void pop() {
        --depth_;
        if (depth_ >= shallow_.size()) deep_.pop_back();
    }
    Frame& back() { return depth_ <= shallow_.size() ? shallow_[depth_ - 1] : deep_.back(); }

    std::array<Frame, 16> shallow_{};
    std::vector<Frame> deep_;
    size_t depth_ = 0;
};
} // namespace

void detail::write(const std::function<void(Fields&)>& describe, std::string& out) {
    out.clear();
    Writer w(out);
    w.begin_object();
    Fields f(w);
    describe(f);
    w.end_object();
}

std::string detail::write(const std::function<void(Fields&)>& describe) {
    // Room for what the last record took: the records of one thread are mostly of one kind.
    thread_local size_t last_size = 128;
    std::string out;
    out.reserve(last_size);
    write(describe, out);
    last_size = std::max<size_t>(128, out.size());
    return out;
}

} // namespace plat::json
