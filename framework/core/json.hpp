// The JSON value type of every IPC body, answer, event payload and setting,
// and the one reader of JSON text that comes from a page or a peer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// The deepest nesting of arrays and objects a JSON text may have. Copying,
// comparing or printing a value recurses once per level, so a deeper text
// would let its sender overflow the stack.
inline constexpr std::size_t max_json_depth = 256;

struct JsonError {
    // The reader's text.
    std::string message;
    // The text nests deeper than max_json_depth.
    bool too_deep { false };
    // When too deep: the top-level member that holds the deep value; empty
    // when the text is not an object.
    std::string member;
};

// Reads one JSON value (whitespace around it allowed). A text nested deeper
// than max_json_depth is refused as soon as the reader gets there, before
// the deep part is built.
std::expected<Json, JsonError> parse_json(std::string_view text);
std::expected<Json, JsonError> parse_json(std::span<std::uint8_t const> text);

// The bytes of a JSON array of byte values (whole numbers from 0 to 255);
// otherwise the first element that is not one (the array itself when it is
// not an array).
std::expected<std::string, Json const*> bytes_of_array(Json const& array);

}
