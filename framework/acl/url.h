// WHATWG URL parsing of absolute URLs: what the command scopes judge a URL by.
// Hosts are lower-cased, IPv4 hosts in any of their legal spellings become
// dotted decimal, default ports are dropped, dot segments are resolved and an
// empty special path becomes "/". International (non-ASCII) host names are
// refused rather than converted: nothing here needs them.
// Pure functions; callable from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace framework::acl {

struct Url {
    std::string scheme; // lower case, without ':'
    std::string username; // percent-encoded
    std::string password; // percent-encoded
    std::optional<std::string> host; // serialised; absent when the URL has no authority
    std::optional<std::uint16_t> port; // absent when not given or the scheme's default
    std::string path; // serialised path, or the opaque path of `mailto:` and the like
    std::optional<std::string> query; // without '?'
    std::optional<std::string> fragment; // without '#'

    bool special() const;
    // The serialisation (the URL standard's "href").
    std::string href() const;
};

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

std::expected<Url, std::string> parse_url(std::string_view input);

}
