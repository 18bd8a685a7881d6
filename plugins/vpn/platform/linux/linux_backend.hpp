// The VPN backend on Linux: the TUN interface "kelvora0" with the hub's
// address and MTU, the tunnel engine on it, the authorised routes, and at
// most one running tunnel (the slot). Operations run on the awaiting
// thread and block it (resolver, interface set-up, `ip`, joining the
// tunnel thread); they never suspend.
#pragma once

#include "plugins/vpn/platform/backend.hpp"
#include "plugins/vpn/tunnel/tunnel.hpp"

#include <functional>
#include <mutex>
#include <optional>

namespace kelvora::vpn::platform::linux {

constexpr char const* kInterfaceName = "kelvora0";

// The stored private key as Base64 text, none, or an error text.
using PrivateKeyLoader = std::function<std::expected<std::optional<std::string>, std::string>()>;

class LinuxVPNBackend final : public VPNBackend {
public:
    explicit LinuxVPNBackend(PrivateKeyLoader load_private_key);
    ~LinuxVPNBackend() override;

    boost::asio::awaitable<StartResult> start(config::WgConfig const& config) override;
    boost::asio::awaitable<std::expected<void, std::string>> stop() override;
    boost::asio::awaitable<std::expected<config::VPNStatus, std::string>> status() override;
    boost::asio::awaitable<std::expected<config::RuntimeStatus, std::string>> runtime_status() override;
    boost::asio::awaitable<bool> is_available() override;

private:
    StartResult start_now(config::WgConfig const& config);
    void stop_now();
    bool running_locked() const;

    PrivateKeyLoader m_load_private_key;
    // Guards m_slot; held across the join in stop.
    mutable std::mutex m_mutex;
    std::optional<tunnel::TunnelHandle> m_slot;
};

}
