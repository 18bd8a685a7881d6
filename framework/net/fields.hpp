// What a request may carry in its head, checked before anything is sent: the
// method and header names are HTTP tokens, header values hold no control
// byte but TAB. A CR, LF or NUL handed to libcurl would end the line early and
// turn the rest of the text into headers (or a request) of its own. The
// engine runs `check_head` on every request, so no caller can skip it;
// callers check what they take from outside earlier, with their own words.
// Callable from any thread.
#pragma once

#include "framework/net/http.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace framework::net {

// No byte 0x00-0x08, 0x0A-0x1F or 0x7F; TAB and bytes from 0x80 pass.
bool is_field_value(std::string_view value);

// "Invalid method: <method>" unless the method is a token.
std::expected<void, std::string> check_method(std::string_view method);
// "Invalid header name: <name>" unless the name is a token.
std::expected<void, std::string> check_header_name(std::string_view name);
// The name's check, then "Invalid value for header <name>".
std::expected<void, std::string> check_header(std::string_view name, std::string_view value);
// The method's check, then each header's in order; the first failure.
std::expected<void, std::string> check_head(std::string_view method, Headers const& headers);

}
