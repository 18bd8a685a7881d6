// Absolute URLs parsed and written by the WHATWG URL rules, so that the
// backend reads a URL exactly as the web view's `URL` does: scheme and host
// lower-cased, IPv4 hosts in hexadecimal, octal or shortened form written in
// dotted decimal, IPv6 hosts compressed, default ports dropped, dot segments
// resolved and a `/` path added to special URLs. A relative reference is read
// against a base URL; internationalised domain names are not supported (they
// fail to parse). Whatever is checked about a URL is checked on the parsed
// value, and only its `href()` is handed on, so that no other reader of the
// text (libcurl) can take it for a different host.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace framework::net {

struct Url {
    enum class HostKind { None, Domain, Ipv4, Ipv6, Opaque };

    std::string scheme; // lower case, without ':'
    std::string username;
    std::string password;
    HostKind host_kind { HostKind::None };
    std::string host; // as serialised: dotted IPv4, [IPv6], domain
    std::uint32_t ipv4 { 0 };
    std::optional<std::uint16_t> port; // absent when default or not given
    std::string path; // serialised path
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool special() const;
    std::string href() const;
    // The ASCII serialisation of the origin: "scheme://host[:port]" or "null".
    std::string origin() const;
    std::optional<std::uint16_t> port_or_default() const;
};

std::expected<Url, std::string> parse_url(std::string_view input);
// `input` read against `base`, as a page at `base` reads a link (or a client
// a Location) to it.
std::expected<Url, std::string> parse_url(std::string_view input, Url const& base);

// Decodes %XX escapes; a '%' without two hex digits after it stays as it is.
std::string percent_decode(std::string_view text);
// Every byte but the unreserved ones (letters, digits, "-._~") as %XX.
std::string percent_encode_component(std::string_view text);

}
