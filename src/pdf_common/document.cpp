/*
 * Holds the value rules for PDF records and the reader of their JSON. DocFields::open checks the
 * outer shape once; the typed getters then fetch a member through value(), which hides whether the
 * record is an object or an array, and check its type. A missing key in an object is thus reported
 * when it is read, not by open.
 */
#include "src/pdf_common/document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvora::pdf_common {

int gray_level(float gray)
{
    // The argument order matters for NaN: max(0, NaN) compares false and returns 0, so NaN ends as
    // black. As an example, 0.5 gives 127.5 and rounds to 128.
    float clamped = std::min(1.0f, std::max(0.0f, gray));
    float level = std::round(clamped * 255.0f);
    return static_cast<int>(std::min(255.0f, std::max(0.0f, level)));
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9 and counts once.
std::size_t scalar_count(std::string_view text)
{
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

std::string pdf_file_name(std::string const& suggested, std::string const& fallback)
{
    // Five bytes are the least for a name plus ".pdf"; the check also keeps the substr start below
    // from wrapping.
    if (suggested.size() < 5)
        return fallback;
    auto ending = suggested.substr(suggested.size() - 4);
    std::ranges::transform(ending, ending.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    // Only the copy was lowercased, so "a.PDF" is returned with its capitals.
    return ending == ".pdf" ? suggested : fallback;
}

// The result keeps a pointer to the JSON and a view of the type name, so both must outlive it.
framework::Result<DocFields> DocFields::open(
    framework::Json const& value, std::string_view type, std::initializer_list<std::string_view> keys)
{
    if (value.is_array() && value.size() != keys.size())
        return std::unexpected(fmt::format(
            "invalid length {}, expected struct {} with {} elements", value.size(), type, keys.size()));
    if (!value.is_object() && !value.is_array())
        return std::unexpected(fmt::format("invalid type: expected struct {}", type));
    return DocFields(value, type, keys);
}

std::string DocFields::wrong_type(std::string_view key, std::string_view expected) const
{
    return fmt::format("invalid type: expected {} for `{}` in {}", expected, key, m_type);
}

// For an array, the key's position in the list given to open is the index, so the key must be one
// of that list. With keys {"x", "y"}, "y" reads element 1.
framework::Result<framework::Json const*> DocFields::value(std::string_view key) const
{
    if (m_value->is_array()) {
        auto at = std::ranges::find(m_keys, key) - m_keys.begin();
        return &(*m_value)[static_cast<std::size_t>(at)];
    }
    auto found = m_value->find(key);
    if (found == m_value->end())
        return std::unexpected(fmt::format("missing field `{}` in {}", key, m_type));
    return &*found;
}

framework::Result<float> DocFields::number(std::string_view key) const
{
    auto const* member = TRY(value(key));
    if (!member->is_number())
        return std::unexpected(wrong_type(key, "a number"));
    // Beyond the float range a conversion is undefined; such values become infinite (and fail the checks).
    auto value = member->get<double>();
    // The float limit is about 3.4e38, so 1e39 becomes plus infinity and -1e39 minus infinity.
    if (std::abs(value) > std::numeric_limits<float>::max())
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

framework::Result<std::string> DocFields::text(std::string_view key) const
{
    auto const* member = TRY(value(key));
    if (!member->is_string())
        return std::unexpected(wrong_type(key, "a string"));
    return member->get<std::string>();
}

framework::Result<std::uint64_t> DocFields::index(std::string_view key) const
{
    auto const* member = TRY(value(key));
    // Refuses -1 and also 2.0, which JSON parsing stores as a floating-point number.
    if (!member->is_number_unsigned())
        return std::unexpected(wrong_type(key, "a non-negative integer"));
    return member->get<std::uint64_t>();
}

}
