// Strict reading of record JSON: a parse that refuses a key repeated within
// one object and any text after the value, and a field reader that refuses
// missing and unknown keys and values of the wrong JSON type. Messages name
// the key. Nothing here checks limits; the validators do.
// Thread: any.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace miravell_labels {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

template <typename T> using Read = std::expected<T, std::string>;

// One JSON value from the whole text; whitespace may surround it.
Read<Json> parse_strict(std::string_view text);

// Compact JSON with no whitespace; only the quotation mark, the backslash
// and control characters are escaped (lower-case \u00xx).
std::string compact(OrderedJson const& value);

// Reads the members of one JSON object that stands for the record `type`.
class Fields {
public:
    enum class Unknown { Refuse, Skip };

    static Read<Fields> open(Json const& value, std::string_view type,
        std::initializer_list<std::string_view> keys, Unknown unknown = Unknown::Refuse);

    Read<std::string> text(std::string_view key) const;
    // Absent or null gives none.
    Read<std::optional<std::string>> optional_text(std::string_view key) const;
    // A JSON integer is taken as a double too.
    Read<double> number(std::string_view key) const;
    // A whole, non-negative JSON integer; a decimal is refused.
    Read<std::uint64_t> u64(std::string_view key) const;
    Read<std::uint32_t> u32(std::string_view key) const;
    Read<bool> boolean(std::string_view key) const;
    Read<Json const*> value(std::string_view key) const;
    // Absent or null gives nullptr.
    Json const* optional_value(std::string_view key) const;

private:
    Fields(Json const& object, std::string_view type)
        : m_object(&object)
        , m_type(type)
    {
    }

    std::string wrong_type(std::string_view key, std::string_view expected) const;

    Json const* m_object;
    std::string_view m_type;
};

}
