// Value types shared by the VPN plugin's modules: the hub's configuration
// for this device, the stored registration, the tunnel settings handed to
// the platform backend, the status values reported back, and the plugin's
// error. JSON keys are snake_case; members are written in declaration order.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::vpn::config {

struct ServerConfig {
    std::string server_endpoint;
    std::string server_pubkey;
    std::vector<std::string> allowed_ips;
    // The hub gave no route list at all.
    bool legacy_route_fallback { false };
    // The hub's `client_ip`, unchanged.
    std::string address;
    std::optional<std::string> dns;
    std::uint16_t mtu { 1280 };

    bool operator==(ServerConfig const&) const = default;
};

struct RegistrationState {
    std::vector<std::string> active_allowed_ips;
    bool is_registered { false };
    std::optional<std::string> registered_at;
    std::optional<std::string> pc_name;
    std::optional<std::string> mac_address;
    std::optional<std::string> public_key;
    // Accepted when reading; never written.
    std::optional<std::string> private_key;
    std::optional<ServerConfig> server_config;

    bool operator==(RegistrationState const&) const = default;
};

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

struct KeySyncStatus {
    bool in_sync { false };
    std::optional<std::string> local_key;
    std::optional<std::string> server_key;
};

class VpnError {
public:
    enum class Kind {
        NotRegistered,
        PublicKeyMismatch,
        ConnectionFailed,
        NetworkError,
        AuthRequired,
        PlatformNotSupported
    };

    static VpnError connection_failed(std::string detail)
    {
        return { Kind::ConnectionFailed, std::move(detail) };
    }
    static VpnError network(std::string detail) { return { Kind::NetworkError, std::move(detail) }; }
    static VpnError auth_required() { return { Kind::AuthRequired, {} }; }

    Kind kind() const { return m_kind; }
    // "Network error: timeout", "Auth required", …
    std::string text() const;

private:
    VpnError(Kind kind, std::string detail)
        : m_kind(kind)
        , m_detail(std::move(detail))
    {
    }
    Kind m_kind;
    std::string m_detail;
};

template <typename T> using VpnResult = std::expected<T, VpnError>;

// JSON forms; members keep their order, so they are ordered_json.
void to_json(nlohmann::ordered_json& out, ServerConfig const& config);
void to_json(nlohmann::ordered_json& out, RegistrationState const& state);
void to_json(nlohmann::ordered_json& out, VPNStatus const& status);
void to_json(nlohmann::ordered_json& out, RuntimeStatus const& status);
void to_json(nlohmann::ordered_json& out, KeySyncStatus const& status);

// The state file's form: two-space indent, no newline at the end.
std::string to_pretty_json(RegistrationState const& state);
// Unknown keys are skipped; a key given twice, a wrong type, a missing
// required member or anything but white space after the value fails.
std::expected<RegistrationState, std::string> read_registration_state(std::string_view text);

// Parses JSON text refusing objects that give a key twice (and texts nested
// too deeply); the error is the reader's text.
std::expected<nlohmann::json, std::string> parse_strict(std::string_view text);

}
