/*
 * Runs one WireGuard tunnel over a TUN device. Starting loads the private key, creates the device,
 * resolves the endpoint, starts the tunnel and adds the routes, then keeps the handle in m_slot;
 * stopping takes the handle out, clears its running flag and joins its thread. m_mutex guards the
 * slot, which the status calls read as well. The awaitable operations do their work inline without
 * suspending, so starting or stopping blocks the calling thread meanwhile.
 */
#include "plugins/vpn/platform/linux/linux_backend.hpp"
#include "framework/core/result.hpp"

#include "plugins/vpn/platform/linux/interface_settings.hpp"
#include "plugins/vpn/platform/linux/routes.hpp"
#include "plugins/vpn/platform/linux/tun_device.hpp"

#include <fmt/format.h>
#include <netdb.h>
#include <sys/stat.h>

namespace kelvora::vpn::platform::linux {

namespace {

    constexpr std::uint16_t kPersistentKeepalive = 25;

    std::expected<tunnel::SocketAddress, std::string> resolve_endpoint(std::string const& endpoint)
    {
        // A literal address needs no name lookup.
        if (auto literal = tunnel::SocketAddress::parse_literal(endpoint))
            return *literal;
        // The last colon separates the port, so "h:1" gives host "h" and port "1".
        auto colon = endpoint.rfind(':');
        if (colon == std::string::npos)
            return std::unexpected(fmt::format("Failed to resolve '{}': invalid socket address", endpoint));
        std::string host = endpoint.substr(0, colon), port = endpoint.substr(colon + 1);
        addrinfo hints {};
        // Asking for datagram sockets fits WireGuard's UDP and avoids one entry per socket type
        // for the same address.
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        if (int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0)
            return std::unexpected(
                fmt::format("Failed to resolve '{}': {}", endpoint, ::gai_strerror(error)));
        // Frees the list on every return below. Only its first address is used, and the result is
        // built from it before the list goes.
        std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
        if (!found)
            return std::unexpected(fmt::format("No addresses for '{}'", endpoint));
        return tunnel::SocketAddress::from(found->ai_addr, found->ai_addrlen);
    }

}

LinuxVPNBackend::LinuxVPNBackend(PrivateKeyLoader load_private_key)
    : m_load_private_key(std::move(load_private_key))
{
}

// The tunnel thread is joined before the members are destroyed.
LinuxVPNBackend::~LinuxVPNBackend() { stop_now(); }

// The caller must hold m_mutex. A filled slot is not enough; its running flag must be set too.
bool LinuxVPNBackend::running_locked() const { return m_slot && m_slot->running->load(); }

StartResult LinuxVPNBackend::start_now(config::WgConfig const& config)
{
    {
        std::lock_guard lock(m_mutex);
        // A running tunnel is a success with an empty optional, and the new config is not applied
        // to it.
        if (running_locked())
            return std::optional<std::vector<std::string>>();
    }

    auto key = m_load_private_key();
    // An outer error means that loading failed, an empty inner value that there is no key. Both
    // end the start before a device is created.
    if (!key)
        return std::unexpected(key.error());
    if (!*key)
        return std::unexpected(std::string("No private key found. Generate keys first."));

    TunSettings settings;
    settings.name = kInterfaceName;
    settings.address = interface_address(config.address);
    settings.netmask = interface_netmask(config.address);
    settings.mtu = config.mtu;
    // The device is a local until it is moved into the tunnel, so a failed endpoint lookup below
    // destroys it again.
    auto device = LinuxTunDevice::create(settings);
    if (!device)
        return std::unexpected(fmt::format(
            "Failed to create TUN device: {}. Try running with CAP_NET_ADMIN or as root.", device.error()));

    auto endpoint = resolve_endpoint(config.server_endpoint);
    if (!endpoint)
        return std::unexpected(endpoint.error());

    tunnel::TunnelConfig tunnel_config;
    tunnel_config.private_key = std::move(**key);
    tunnel_config.server_public_key = config.server_pubkey;
    tunnel_config.interface_name = kInterfaceName;
    tunnel_config.endpoint = *endpoint;
    tunnel_config.persistent_keepalive = kPersistentKeepalive;
    auto handle = TRY(tunnel::start_tunnel(std::move(*device), std::move(tunnel_config)));

    // The routes name the interface, so they are added once the device exists and the tunnel has
    // started. What add_routes returns is handed to the caller.
    auto added = add_routes(split_routes(config.allowed_ips), kInterfaceName);

    std::lock_guard lock(m_mutex);
    m_slot = std::move(handle);
    return std::optional(std::move(added));
}

void LinuxVPNBackend::stop_now()
{
    std::lock_guard lock(m_mutex);
    // Emptying the slot makes a repeated stop, or the destructor after a stop, return at once.
    auto handle = std::exchange(m_slot, std::nullopt);
    if (!handle)
        return;
    // The flag is cleared before the join, which waits until the thread has ended.
    handle->running->store(false);
    if (handle->thread && handle->thread->joinable())
        handle->thread->join();
}

boost::asio::awaitable<StartResult> LinuxVPNBackend::start(config::WgConfig const& config)
{
    co_return start_now(config);
}

boost::asio::awaitable<std::expected<void, std::string>> LinuxVPNBackend::stop()
{
    stop_now();
    co_return std::expected<void, std::string>();
}

boost::asio::awaitable<std::expected<config::VPNStatus, std::string>> LinuxVPNBackend::status()
{
    // Nothing is awaited while the lock is held, so the thread that took it also releases it.
    std::lock_guard lock(m_mutex);
    config::VPNStatus status;
    status.kind
        = running_locked() ? config::VPNStatus::Kind::Connected : config::VPNStatus::Kind::Disconnected;
    co_return status;
}

boost::asio::awaitable<std::expected<config::RuntimeStatus, std::string>> LinuxVPNBackend::runtime_status()
{
    std::lock_guard lock(m_mutex);
    // The check and the snapshot share one lock, so a stop cannot empty the slot between them.
    if (!running_locked())
        co_return std::unexpected(std::string("Tunnel is not running"));
    co_return m_slot->stats->snapshot(m_slot->interface_name, m_slot->endpoint);
}

boost::asio::awaitable<bool> LinuxVPNBackend::is_available()
{
    struct stat info { };
    // This shows only that the device node exists, not that the process may open it.
    co_return ::stat("/dev/net/tun", &info) == 0;
}

}
