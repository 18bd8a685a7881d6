// Which URLs the gateway may reach. `scope` is the private printer network
// (plain HTTP to an IPv4 address in 10/8, 127/8, 172.16/12, 192.168/16 or
// 100.64/10), checked for every proxied fetch and every redirect hop.
// `validate_printer_url` is the wider rule of uploads and downloads: the same
// ranges plus 169.254/16 and [::1], or HTTPS to the hub API host.
#pragma once

#include "framework/net/url.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace kelvora::printer_http {

using framework::net::Url;

namespace scope {

    std::expected<void, std::string> check(Url const& url);
    std::expected<Url, std::string> parse(std::string_view text);

}

std::expected<Url, std::string> validate_printer_url(std::string_view text, std::string_view hub_host);

}
