// Functions the VPN commands share: the computer's name and MAC address,
// the MAC presented to the hub, route sets and the reapply rule, and the
// tunnel settings built from a stored configuration. Pure or read-only;
// any thread.
#pragma once

#include "plugins/vpn/config/config.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvora::vpn::commands {

constexpr char kNoMac[] = "00:00:00:00:00:00";

// The host name, or "unknown" when it cannot be read or is not UTF-8.
std::string get_hostname();
// The first non-zero link-layer address, "AA:BB:…", or kNoMac.
std::string get_mac_address();
std::string resolve_device_mac(std::optional<std::string> const& stored, std::string const& detected);

// Each text split at commas, trimmed, empty pieces dropped; sorted, once each.
std::set<std::string> route_set(std::vector<std::string> const& routes);
std::vector<std::string> authorized_routes(
    std::vector<std::string> const& server, std::vector<std::string> const& applied);
bool config_requires_reapply(
    std::optional<config::ServerConfig> const& current, config::ServerConfig const& next);

config::WgConfig wg_config_from(config::ServerConfig const& server, bool existing_profile_only);

// "2026-12-14T12:00:00Z"
std::string utc_now_rfc3339();

}
