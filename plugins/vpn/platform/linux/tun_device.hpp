// The kernel TUN interface as the engine's `TunDevice`: layer 3, no
// packet-information header, non-blocking reads. Closing it removes the
// interface (and the routes bound to it).
#pragma once

#include "plugins/vpn/tunnel/tunnel.hpp"

#include <netinet/in.h>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kelvora::vpn::platform::linux {

struct TunSettings {
    std::string name;
    std::optional<in_addr> address;
    in_addr netmask {};
    std::uint16_t mtu { 1280 };
};

class LinuxTunDevice final : public tunnel::TunDevice {
public:
    // Creates the interface, sets address, netmask and MTU, brings it up.
    // The error is the system's text.
    static std::expected<std::unique_ptr<LinuxTunDevice>, std::string> create(TunSettings const& settings);
    ~LinuxTunDevice() override;

    std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buffer) override;
    std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> packet) override;

private:
    explicit LinuxTunDevice(int fd)
        : m_fd(fd)
    {
    }

    // Uncontended: only the tunnel thread uses the device.
    std::mutex m_mutex;
    int m_fd;
};

}
