// The error text of a result, or "" when it holds a value.
#pragma once

#include <expected>
#include <string>

template <typename T> std::string error_of(std::expected<T, std::string> const& result)
{
    return result ? std::string() : result.error();
}
