/*
 * Two byte tests, one for tokens and one for field values, do the real work. The check functions
 * wrap them and build on each other, from a single name up to a whole head. Each hands the text of
 * the first failure on unchanged, so callers see which part was refused.
 */
#include "framework/net/fields.hpp"

#include <algorithm>

namespace framework::net {

namespace {

    bool is_token(std::string_view text)
    {
        auto token_char = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        };
        // `all_of` holds on an empty range, so without the empty test an empty method or name
        // would pass.
        return !text.empty() && std::ranges::all_of(text, token_char);
    }

}

bool is_field_value(std::string_view value)
{
    return std::ranges::none_of(value, [](char c) {
        // Where `char` is signed, a byte from 0x80 is negative and would compare below 0x20, so
        // UTF-8 values would be refused without this cast.
        auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

std::expected<void, std::string> check_method(std::string_view method)
{
    if (!is_token(method))
        return std::unexpected("Invalid method: " + std::string(method));
    return {};
}

std::expected<void, std::string> check_header_name(std::string_view name)
{
    if (!is_token(name))
        return std::unexpected("Invalid header name: " + std::string(name));
    return {};
}

std::expected<void, std::string> check_header(std::string_view name, std::string_view value)
{
    if (auto checked = check_header_name(name); !checked)
        return checked;
    if (!is_field_value(value))
        return std::unexpected("Invalid value for header " + std::string(name));
    return {};
}

std::expected<void, std::string> check_head(std::string_view method, Headers const& headers)
{
    if (auto checked = check_method(method); !checked)
        return checked;
    for (auto const& [name, value] : headers)
        if (auto checked = check_header(name, value); !checked)
            return checked;
    return {};
}

}
