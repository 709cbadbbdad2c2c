// The field reader's view of a value parsed by nlohmann-json (level data, and records the fast
// parser leaves to it). Private to the platform.
#pragma once

#include "platform/json/detail/field_reader.h"
#include "platform/json/detail/text.h"

#include <nlohmann/json.hpp>

#include <variant>

namespace plat::json {

// `Where` travels from a value to its members and entries: level data keeps the file a value
// came from and how many includes led there.
template <class Where = std::monostate> struct JsonNode {
    const nlohmann::json* j = nullptr;
    Where where{};

    [[nodiscard]] Type type() const {
        switch (j->type()) {
        case nlohmann::json::value_t::null:
            return Type::null;
        case nlohmann::json::value_t::boolean:
            return Type::boolean;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return Type::number;
        case nlohmann::json::value_t::string:
            return Type::string;
        case nlohmann::json::value_t::array:
            return Type::array;
        case nlohmann::json::value_t::object:
            return Type::object;
        default:
            return Type::other;
        }
    }
    [[nodiscard]] bool boolean() const { return j->get<bool>(); }
    bool number(double& out) const {
        if (!j->is_number()) return false;
        out = j->get<double>();
        return true;
    }
    bool whole(int32_t& out) const { return json::whole(*j, out); }
    [[nodiscard]] std::string_view string() const { return j->get_ref<const std::string&>(); }
    [[nodiscard]] size_t size() const { return j->size(); }
    bool find(std::string_view key, JsonNode& out) const {
        auto it = j->find(key);
        if (it == j->end()) return false;
        out = {&*it, where};
        return true;
    }
    template <class F> void each(F&& f) const {
        for (size_t i = 0; i < j->size(); ++i)
            if (!f(i, JsonNode{&(*j)[i], where})) return;
    }
    template <class F> void each_member(F&& f) const {
        for (auto it = j->begin(); it != j->end(); ++it)
            if (!f(std::string_view(it.key()))) return;
    }
    [[nodiscard]] std::string number_text() const { return j->dump(); }
};

} // namespace plat::json
