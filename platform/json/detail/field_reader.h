// The one reader of fields from parsed JSON, shared by the record reader (platform/json) and the
// level data's field setter (platform/data). Private to the platform: no library type in here.
//
// The reader walks a record's describe() and takes each member from the parsed value: plain values
// (bool, int, float, string, picture and sound names), lists and fixed arrays, nested and shared
// records. What differs between records and level data is a small policy:
//   - the wording of errors (Wording below), and whether unknown members are an error;
//   - enumerations, references and vectors, which the two readers implement themselves;
//   - how a member's value is found (level data follows {"$file": ...} includes: resolve()).
// The first error stops the walk; the caller decides what happens to what was read.
//
// A Node is the parser's value as the reader sees it: a small copyable handle with
//   type(); boolean(); number(double&); whole(int32_t&); string(); size();
//   find(key, Node&); each(f(i, Node) -> bool) over an array's entries;
//   each_member(f(key)) over an object's member names; number_text() for errors.
#pragma once

#include "platform/core/fields.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace plat::json {

enum class Type { null, boolean, number, string, array, object, other };

// A JSON number as a float: false when it is not finite or too large for a float.
[[nodiscard]] bool narrow(double d, float& out);
// A double that is a whole number in the int32 range (3 and 3.0 both are).
[[nodiscard]] bool whole_double(double d, int32_t& out);

struct Wording {
    const char* whole;         // an int member holds something else
    const char* number;        // a float member holds something else
    const char* name;          // a picture or sound holds something else
    const char* record;        // a nested record holds something else
    const char* shared_record; // a shared record holds something else
    bool values_in_errors;     // "true", "the string \"x\"" rather than "a boolean", "a string"
    bool count_in_size_error;  // "..., got 2" rather than "..., got an array"
    bool quoted_path;          // field "a.b[1]": ... rather than member a.b[1]: ...
};

struct ReadPolicy {
    Wording wording;
    bool unknown_members_fail;
};

// How a value reads in an error: "null", "an array", "the number 3", "a string" or, with
// `values`, "true" and "the string \"x\"".
template <class Node> std::string kind(const Node& v, bool values) {
    switch (v.type()) {
    case Type::null:
        return "null";
    case Type::boolean:
        return values ? (v.boolean() ? "true" : "false") : "a boolean";
    case Type::string:
        return values ? "the string \"" + std::string(v.string()) + "\"" : "a string";
    case Type::array:
        return "an array";
    case Type::object:
        return "an object";
    case Type::number:
        return "the number " + v.number_text();
    case Type::other:
        break;
    }
    return "something else";
}

template <class Node> class FieldReader : public FieldVisitor {
public:
    struct Frame {
        Node node;
        bool element; // node is the value itself (a list entry), not an object of named members
        const char* name;
        size_t index;
        std::vector<const char*> used; // members read, when unknown ones are an error
    };
    using Frames = std::vector<Frame>;

    // `scratch`, when given, holds the frames instead of a list of the reader's own, so that a
    // caller reading often keeps its capacity from one read to the next.
    FieldReader(const ReadPolicy& policy, const Node& root, Frames* scratch = nullptr)
        : policy_(policy), frames_(scratch ? *scratch : own_), current_(root) {
        frames_.clear();
        frames_.push_back({root, false, "", 0, {}});
    }
    FieldReader(const FieldReader&) = delete;
    FieldReader& operator=(const FieldReader&) = delete;

    // Reads the members of the root object; false on the first error.
    bool read(const std::function<void(Fields&)>& describe) {
        Fields f(*this);
        describe(f);
        finish(frames_.back());
        return !failed();
    }
    [[nodiscard]] bool failed() const { return !error_.empty(); }
    [[nodiscard]] const std::string& error() const { return error_; }
    // The value being read when the error was found (level data names its file).
    [[nodiscard]] const Node& error_at() const { return error_at_; }

    void field(const char* n, bool& v) override {
        Node j;
        if (!value(n, j)) return;
        if (j.type() != Type::boolean) return fail(n, "expected true or false" + got(j));
        v = j.boolean();
    }
    void field(const char* n, int& v) override {
        Node j;
        if (!value(n, j)) return;
        int32_t out = 0;
        if (!j.whole(out)) return fail(n, policy_.wording.whole + got(j));
        v = out;
    }
    void field(const char* n, float& v) override {
        Node j;
        if (!value(n, j)) return;
        if (!to_float(j, v)) return fail(n, policy_.wording.number + got(j));
    }
    void field(const char* n, std::string& v) override {
        Node j;
        if (!value(n, j)) return;
        if (j.type() != Type::string) return fail(n, "expected a string" + got(j));
        v = j.string();
    }
    void field(const char* n, Picture& v) override { name_of(n, v.name); }
    void field(const char* n, Sound& v) override { name_of(n, v.name); }
    void field_list(const char* n, ListAccess& v) override {
        Node j;
        if (!value(n, j)) return;
        if (j.type() != Type::array) return fail(n, "expected an array" + got(j));
        const size_t size = j.size();
        if (!v.resize(size))
            return fail(n,
                        "expected an array of " + std::to_string(v.size()) + " entries" +
                            (policy_.wording.count_in_size_error ? ", got " + std::to_string(size) : got(j)));
        Fields f(*this);
        j.each([&](size_t i, const Node& entry) {
            frames_.push_back({entry, true, n, i, {}});
            v.visit(i, f);
            frames_.pop_back();
            return !failed();
        });
    }
    void field_record(const char* n, RecordAccess& v) override {
        Node j;
        if (!value(n, j)) return;
        if (v.nullable && j.type() == Type::null) {
            v.clear();
            return;
        }
        if (j.type() != Type::object)
            return fail(n, (v.nullable ? policy_.wording.shared_record : policy_.wording.record) + got(j));
        // Always a new record: whatever held the old one (another record may share it) keeps it.
        if (v.nullable) v.make();
        frames_.push_back({j, false, n, 0, {}});
        Fields f(*this);
        v.visit(f);
        finish(frames_.back());
        frames_.pop_back();
    }

protected:
    // Follows what stands in a member's place to its value (level data's includes); false with
    // `what` set when that fails. `v` is left where the failure was.
    virtual bool resolve(Node& /*v*/, std::string& /*what*/) { return true; }

    // The value of a member (or of the list entry being read); false when absent or after an error.
    bool value(const char* n, Node& out) {
        if (failed()) return false;
        Frame& fr = frames_.back();
        if (fr.element) {
            out = fr.node;
        } else {
            if (!fr.node.find(n, out)) return false;
            if (policy_.unknown_members_fail) fr.used.push_back(n);
        }
        std::string what;
        const bool ok = resolve(out, what);
        current_ = out;
        if (!ok) fail(n, what);
        return ok;
    }

    // ", got <how the value reads>".
    std::string got(const Node& v) const { return ", got " + kind(v, policy_.wording.values_in_errors); }

    static bool to_float(const Node& j, float& out) {
        double d = 0;
        return j.number(d) && narrow(d, out);
    }

    void name_of(const char* n, std::string& dst) {
        Node j;
        if (!value(n, j)) return;
        if (j.type() == Type::null) {
            dst.clear();
            return;
        }
        if (j.type() != Type::string) return fail(n, policy_.wording.name + got(j));
        dst = j.string();
    }

    void fail(std::string_view n, const std::string& what) {
        if (failed()) return;
        std::string path;
        auto add = [&path](std::string_view seg) {
            if (seg.empty()) return;
            if (!path.empty() && seg.front() != '[') path += '.';
            path += seg;
        };
        for (size_t i = 1; i < frames_.size(); ++i) {
            const Frame& fr = frames_[i];
            add(fr.element ? std::string(fr.name) + "[" + std::to_string(fr.index) + "]"
                           : std::string(fr.name));
        }
        add(n);
        if (policy_.wording.quoted_path)
            error_ = "field \"" + path + "\": " + what;
        else
            error_ = (path.empty() ? std::string("record") : "member " + path) + ": " + what;
        error_at_ = current_;
    }

private:
    // After an object's members were read: under a strict policy, a member nobody read is an error.
    void finish(const Frame& fr) {
        if (failed() || !policy_.unknown_members_fail || fr.element || fr.node.type() != Type::object) return;
        fr.node.each_member([&](std::string_view key) {
            for (const char* u : fr.used)
                if (key == u) return true;
            current_ = fr.node;
            fail(key, "unknown field");
            return false;
        });
    }

    const ReadPolicy& policy_;
    Frames own_;
    Frames& frames_;
    Node current_;
    Node error_at_;
    std::string error_;
};

} // namespace plat::json
