/*
 * Creates and configures a kernel TUN interface and then moves packets through its descriptor.
 * create works in a fixed order: open the device, register the name, set address, netmask and MTU
 * through a separate socket, and bring the link up last. Until the end a local guard owns the
 * descriptor, so an early return closes it and the half-made interface goes away.
 */
#include "plugins/vpn/platform/linux/tun_device.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvora::vpn::platform::linux {

namespace {

    // Closes its descriptor on scope exit; -1 marks one that is not open or was handed on.
    struct Fd {
        int fd;
        ~Fd()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };

    std::string os_error(char const* what)
    {
        // errno is saved first, since the calls that build the text may change it.
        int error = errno;
        return fmt::format("{}: {} (os error {})", what, std::strerror(error), error);
    }

    void set_address(ifreq& request, in_addr address)
    {
        sockaddr_in sin {};
        sin.sin_family = AF_INET;
        sin.sin_addr = address;
        std::memcpy(&request.ifr_addr, &sin, sizeof sin);
    }

}

std::expected<std::unique_ptr<LinuxTunDevice>, std::string> LinuxTunDevice::create(
    TunSettings const& settings)
{
    // IFNAMSIZ is 16 with the terminator, so 15 characters fit; the zeroed request supplies the
    // terminator.
    if (settings.name.size() >= IFNAMSIZ)
        return std::unexpected(fmt::format("interface name '{}' is too long", settings.name));
    // O_CLOEXEC keeps the descriptor out of spawned programs such as `ip`, which would otherwise
    // hold the interface open.
    Fd tun { ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC) };
    if (tun.fd < 0)
        return std::unexpected(os_error("open /dev/net/tun"));

    ifreq request {};
    std::memcpy(request.ifr_name, settings.name.c_str(), settings.name.size());
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (::ioctl(tun.fd, TUNSETIFF, &request) < 0)
        return std::unexpected(os_error("TUNSETIFF"));

    // The address, MTU and flag requests go to a network socket, not to the TUN descriptor.
    Fd control { ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) };
    if (control.fd < 0)
        return std::unexpected(os_error("control socket"));
    if (settings.address) {
        set_address(request, *settings.address);
        if (::ioctl(control.fd, SIOCSIFADDR, &request) < 0)
            return std::unexpected(os_error("set address"));
        set_address(request, settings.netmask);
        if (::ioctl(control.fd, SIOCSIFNETMASK, &request) < 0)
            return std::unexpected(os_error("set netmask"));
    }
    // MTU, address and flags share one union in ifreq, so each step overwrites the last value
    // while the name stays.
    request.ifr_mtu = settings.mtu;
    if (::ioctl(control.fd, SIOCSIFMTU, &request) < 0)
        return std::unexpected(os_error("set MTU"));
    // Reads the current flags first, so that the next call adds to them rather than clearing
    // others.
    if (::ioctl(control.fd, SIOCGIFFLAGS, &request) < 0)
        return std::unexpected(os_error("read flags"));
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    if (::ioctl(control.fd, SIOCSIFFLAGS, &request) < 0)
        return std::unexpected(os_error("bring up"));

    auto device = std::unique_ptr<LinuxTunDevice>(new LinuxTunDevice(tun.fd));
    // Ownership has passed to the device; without this the guard would close its descriptor.
    tun.fd = -1;
    return device;
}

LinuxTunDevice::~LinuxTunDevice() { ::close(m_fd); }

std::expected<std::size_t, std::error_code> LinuxTunDevice::read(std::span<std::uint8_t> buffer)
{
    std::lock_guard lock(m_mutex);
    auto n = ::read(m_fd, buffer.data(), buffer.size());
    // With no packet waiting, the non-blocking read ends here with EAGAIN, not with a count of 0.
    if (n < 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    return std::size_t(n);
}

std::expected<std::size_t, std::error_code> LinuxTunDevice::write(std::span<const std::uint8_t> packet)
{
    std::lock_guard lock(m_mutex);
    auto n = ::write(m_fd, packet.data(), packet.size());
    if (n < 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    return std::size_t(n);
}

}
