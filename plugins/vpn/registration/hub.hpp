// The hub's device registration and VPN configuration: `register_device`
// announces this computer with its WireGuard public key and then fetches its
// configuration; `refresh_vpn_config` fetches the configuration the hub keeps
// for a MAC address. Neither stores anything. Diagnostic lines go to
// standard error with the "[vpn] " prefix.
// Threads: coroutines on the shared runtime; no state of their own.
#pragma once

#include "plugins/vpn/config/config.hpp"

#include "framework/core/task.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <string>

namespace kelvora::vpn::registration {

struct HubSettings {
    // The hub API's origin, no trailing slash.
    std::string base;
    // A CA file to trust instead of the system's store; empty: the system's.
    std::string ca_file;
    // For the whole of each request, answer included.
    std::chrono::milliseconds timeout { std::chrono::seconds(30) };
};

// The application's hub (config/hosts, with its test override).
HubSettings hub_settings();

framework::Task<config::VpnResult<config::ServerConfig>> register_device(HubSettings const& hub,
    std::string const& token, std::string const& device_name, std::string const& mac_address,
    std::string const& public_key);

framework::Task<config::VpnResult<config::ServerConfig>> refresh_vpn_config(
    HubSettings const& hub, std::string const& token, std::string const& mac_address);

// The configuration in a parsed answer of the configuration request.
config::VpnResult<config::ServerConfig> server_config_from(nlohmann::json const& answer);
// The registration answer's members, checked; the error is the reader's text.
std::expected<void, std::string> check_register_answer(nlohmann::json const& answer);
// The configuration request's URL; the MAC address is percent-encoded.
std::string config_url(std::string const& base, std::string const& mac_address);

}
