// Authorised routes onto the tunnel interface with the system's `ip`.
// Blocks the calling thread while `ip` runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvora::vpn::platform::linux {

// Pieces of a comma-separated list, trimmed, empty ones left out.
std::vector<std::string> split_routes(std::string_view allowed_ips);
// An IPv4 address or CIDR ("a.b.c.d" or "a.b.c.d/0..32").
bool is_ipv4_route(std::string_view route);
// Adds each valid route to `device`; gives those that `ip` accepted. The
// others are logged.
std::vector<std::string> add_routes(std::vector<std::string> const& routes, std::string const& device);

}
