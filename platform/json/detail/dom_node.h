// The field reader's view of a value parsed by simdjson's validating parser: a handle into the
// parser's tape, valid until the parser reads the next text. Included by read.cpp only.
#pragma once

#include "platform/json/detail/field_reader.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace plat::json {

struct DomNode {
    simdjson::dom::element e;
    // Where the last member was found: describe() asks in the order the writer wrote, so the next
    // member asked for is usually the next one in the text.
    mutable simdjson::dom::object::iterator next{};
    mutable bool started = false;

    [[nodiscard]] Type type() const {
        switch (e.type()) {
        case simdjson::dom::element_type::NULL_VALUE:
            return Type::null;
        case simdjson::dom::element_type::BOOL:
            return Type::boolean;
        case simdjson::dom::element_type::INT64:
        case simdjson::dom::element_type::UINT64:
        case simdjson::dom::element_type::DOUBLE:
            return Type::number;
        case simdjson::dom::element_type::STRING:
            return Type::string;
        case simdjson::dom::element_type::ARRAY:
            return Type::array;
        case simdjson::dom::element_type::OBJECT:
            return Type::object;
        }
        return Type::other;
    }
    [[nodiscard]] bool boolean() const { return e.get_bool().value_unsafe(); }
    bool number(double& out) const {
        switch (e.type()) {
        case simdjson::dom::element_type::INT64:
            out = static_cast<double>(e.get_int64().value_unsafe());
            return true;
        case simdjson::dom::element_type::UINT64:
            out = static_cast<double>(e.get_uint64().value_unsafe());
            return true;
        case simdjson::dom::element_type::DOUBLE:
            out = e.get_double().value_unsafe();
            return true;
        default:
            return false;
        }
    }
    bool whole(int32_t& out) const {
        switch (e.type()) {
        case simdjson::dom::element_type::INT64: {
            const int64_t i = e.get_int64().value_unsafe();
            if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max())
                return false;
            out = static_cast<int32_t>(i);
            return true;
        }
        case simdjson::dom::element_type::UINT64: {
            const uint64_t u = e.get_uint64().value_unsafe();
            if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
            out = static_cast<int32_t>(u);
            return true;
        }
        case simdjson::dom::element_type::DOUBLE:
            return whole_double(e.get_double().value_unsafe(), out);
        default:
            return false;
        }
    }
    [[nodiscard]] std::string_view string() const { return e.get_string().value_unsafe(); }
    [[nodiscard]] size_t size() const {
        if (e.is_array()) return e.get_array().value_unsafe().size();
        if (e.is_object()) return e.get_object().value_unsafe().size();
        return 0;
    }
    bool find(std::string_view key, DomNode& out) const {
        const simdjson::dom::object o = e.get_object().value_unsafe();
        const auto end = o.end();
        if (!started) {
            next = o.begin();
            started = true;
        }
        // From where the last member was found to the end, then from the start up to there.
        for (int pass = 0; pass < 2; ++pass) {
            const auto stop = pass == 0 ? end : next;
            for (auto it = pass == 0 ? next : o.begin(); it != stop; ++it)
                if (it.key() == key) {
                    out = DomNode{it.value()};
                    next = ++it;
                    return true;
                }
        }
        return false;
    }
    template <class F> void each(F&& f) const {
        const simdjson::dom::array a = e.get_array().value_unsafe();
        size_t i = 0;
        for (simdjson::dom::element entry : a)
            if (!f(i++, DomNode{entry})) return;
    }
    template <class F> void each_member(F&& f) const {
        const simdjson::dom::object o = e.get_object().value_unsafe();
        for (auto member : o)
            if (!f(member.key)) return;
    }
    // As the other parser prints the same number, so that errors read the same from both.
    [[nodiscard]] std::string number_text() const {
        switch (e.type()) {
        case simdjson::dom::element_type::INT64:
            return std::to_string(e.get_int64().value_unsafe());
        case simdjson::dom::element_type::UINT64:
            return std::to_string(e.get_uint64().value_unsafe());
        default:
            return nlohmann::json(e.get_double().value_unsafe()).dump();
        }
    }
};

} // namespace plat::json
