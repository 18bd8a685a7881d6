// The tunnel engine: starts one thread ("wg-tunnel") that moves packets
// between a TUN device and the VPN server through the WireGuard protocol
// state. `start_tunnel` runs on the caller's thread; afterwards only the
// tunnel thread touches the device, the socket and the protocol state, and
// the owner talks to it through the running flag and the statistics.
#pragma once

#include "plugins/vpn/tunnel/socket_address.hpp"
#include "plugins/vpn/tunnel/stats.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>

namespace kelvora::vpn::tunnel {

// A layer-3 device: one IP packet per call, never waiting. A read with no
// packet pending fails at once with `std::errc::operation_would_block`.
class TunDevice {
public:
    virtual ~TunDevice() = default;
    virtual std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buffer) = 0;
    virtual std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> packet) = 0;
};

struct TunnelConfig {
    std::string private_key;
    std::string server_public_key;
    std::string interface_name;
    SocketAddress endpoint;
    std::optional<std::uint16_t> persistent_keepalive;
};

// What the owner keeps of a running tunnel. Dropping it does not stop the
// tunnel: clear the running flag and join the thread for that.
struct TunnelHandle {
    TunnelHandle() = default;
    TunnelHandle(TunnelHandle&&) = default;
    TunnelHandle& operator=(TunnelHandle&&) = default;
    ~TunnelHandle();

    std::string interface_name;
    std::string endpoint;
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<TunnelStats> stats;
    std::optional<std::thread> thread;
};

std::expected<TunnelHandle, std::string> start_tunnel(std::unique_ptr<TunDevice> device, TunnelConfig config);

}
