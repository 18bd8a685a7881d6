/*
 * Stores headers as a list in the order added and looks a name up by scanning it from the front,
 * ignoring case.
 */
#include "framework/core/headers.hpp"

#include <algorithm>
#include <cctype>

namespace framework {

static bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    // Taken as unsigned char because std::tolower is undefined for negative values other than EOF.
    return a.size() == b.size() && std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

void Headers::append(std::string name, std::string value)
{
    m_entries.emplace_back(std::move(name), std::move(value));
}

// The view points into m_entries, so a later append can leave it dangling.
std::optional<std::string_view> Headers::get(std::string_view name) const
{
    for (auto const& [key, value] : m_entries) {
        if (equal_ignoring_case(key, name))
            return value;
    }
    return std::nullopt;
}

}
