// Value types shared by the VPN plugin's modules: the tunnel settings
// handed to the platform backend and the status values reported back.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace kelvora::vpn::config {

// Tunnel settings for the backend's `start`. Carries no private key: the
// backend loads it itself.
struct WgConfig {
    std::string server_endpoint;
    std::string server_pubkey;
    // Comma-separated routes.
    std::string allowed_ips;
    std::string address;
    std::optional<std::string> dns;
    std::uint16_t mtu { 1280 };
    bool existing_profile_only { false };
};

struct VPNStatus {
    enum class Kind { Disconnected, Connecting, Connected, Disconnecting, Error };
    Kind kind { Kind::Disconnected };
    // Set for `Error` only.
    std::string message;

    bool operator==(VPNStatus const&) const = default;
};

struct RuntimeStatus {
    std::string interface;
    std::int64_t handshake_age_sec { -1 };
    std::uint64_t rx_bytes { 0 };
    std::uint64_t tx_bytes { 0 };
    std::string endpoint;
    std::optional<std::string> raw;
};

// JSON forms; members keep their order, so they are ordered_json.
void to_json(nlohmann::ordered_json& out, VPNStatus const& status);
void to_json(nlohmann::ordered_json& out, RuntimeStatus const& status);

}
