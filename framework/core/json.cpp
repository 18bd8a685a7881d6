/*
 * Reads JSON text under a nesting limit and turns JSON arrays into byte strings. Both parse_json
 * overloads go through parse_limited, whose callback follows the parser's events and throws to
 * leave a text that nests too deep. That exception and the library's own end here as JsonError
 * values.
 */
#include "framework/core/json.hpp"

#include <fmt/format.h>

namespace framework {

namespace {

    // Thrown from the reader's callback to stop at the first level too deep.
    struct TooDeep { };

    template <typename Iterator> std::expected<Json, JsonError> parse_limited(Iterator first, Iterator last)
    {
        std::string member;
        // `depth` counts the containers open around the event, so the top-level
        // value opens at depth 0 and the keys of a top-level object come at 1.
        auto guard = [&member](int depth, Json::parse_event_t event, Json& parsed) {
            // The outermost container opens at level 0, so 256 nested arrays use levels 0 to 255
            // and pass, while one more opens at 256 and throws.
            auto const level = static_cast<std::size_t>(depth);
            // Each top-level key overwrites the last: in {"a":1,"b":[[...]]} member is "b" when
            // the deep part is reached. Deeper keys have a higher level and leave it alone.
            if (event == Json::parse_event_t::key && level == 1)
                member = parsed.get_ref<std::string const&>();
            else if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
                && level >= max_json_depth)
                throw TooDeep {};
            // Returning false would drop the value from the result.
            return true;
        };
        try {
            return Json::parse(first, last, guard);
        } catch (TooDeep const&) {
            return std::unexpected(JsonError {
                .message = fmt::format("JSON nested deeper than {} levels", max_json_depth),
                .too_deep = true,
                .member = std::move(member),
            });
        } catch (Json::exception const& error) {
            return std::unexpected(JsonError { .message = error.what(), .too_deep = false, .member = {} });
        }
    }

}

std::expected<Json, JsonError> parse_json(std::string_view text)
{
    return parse_limited(text.begin(), text.end());
}

std::expected<Json, JsonError> parse_json(std::span<std::uint8_t const> text)
{
    return parse_limited(text.begin(), text.end());
}

// For [1,300] the error points at the 300 inside the argument, so it is valid just as long as that
// array is. An empty array gives an empty string.
std::expected<std::string, Json const*> bytes_of_array(Json const& array)
{
    if (!array.is_array())
        return std::unexpected(&array);
    std::string bytes;
    bytes.reserve(array.size());
    for (auto const& item : array) {
        // The parser stores non-negative whole numbers as unsigned, so -1 and 1.0 fail the type
        // test. So does a value built in code from a signed int, even a small one.
        if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255)
            return std::unexpected(&item);
        bytes += static_cast<char>(item.get<std::uint64_t>());
    }
    return bytes;
}

}
