/*
 * Brings up a WireGuard tunnel and runs its packet pump on a dedicated thread. start_tunnel
 * decodes the keys, builds the protocol state, prepares a connected non-blocking UDP socket, and
 * moves them with the device into tunnel_loop. Each pass of the loop takes in at most one datagram
 * and one device packet, passes them through the protocol state, and sends or writes what comes
 * back; the protocol timers run on a slower beat in the same loop.
 */
#include "plugins/vpn/tunnel/tunnel.hpp"
#include "framework/core/result.hpp"

#include "plugins/vpn/tunnel/base64.hpp"
#include "plugins/vpn/tunnel/diagnostics.hpp"
#include "plugins/vpn/wireguard/protocol_state.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kelvora::vpn::tunnel {

namespace {

    using wireguard::ProtocolState;
    using wireguard::StepResult;
    using Kind = StepResult::Kind;

    // Larger than the biggest UDP payload over IPv4 (65535 - 20 - 8 = 65507 bytes), so recv cannot
    // cut a datagram short.
    constexpr std::size_t kBufferSize = 65536;

    // Sole owner of one descriptor. A move leaves -1 behind, so the descriptor is closed once even
    // after it travels from start_tunnel into the thread, and each early return in start_tunnel
    // closes it too.
    class Socket {
    public:
        explicit Socket(int fd)
            : m_fd(fd)
        {
        }
        Socket(Socket&& other) noexcept
            : m_fd(std::exchange(other.m_fd, -1))
        {
        }
        Socket(Socket const&) = delete;
        ~Socket()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }
        int fd() const { return m_fd; }

    private:
        int m_fd;
    };

    std::string system_error_text(int error)
    {
        return fmt::format("{} (os error {})", std::strerror(error), error);
    }

    std::expected<wireguard::Key, std::string> decode_key(
        std::string const& text, char const* base64_error, char const* size_error)
    {
        auto bytes = decode_base64(text);
        if (!bytes)
            return std::unexpected(fmt::format("{}{}", base64_error, bytes.error()));
        if (bytes->size() != 32)
            return std::unexpected(std::string(size_error));
        wireguard::Key key;
        std::copy(bytes->begin(), bytes->end(), key.begin());
        // These bytes may be the private key, so they are cleared before the vector gives its
        // memory back.
        wireguard::wipe(*bytes);
        return key;
    }

    std::string local_address_text(int fd)
    {
        sockaddr_storage storage {};
        socklen_t length = sizeof storage;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
            return fmt::format("Err({})", system_error_text(errno));
        return fmt::format(
            "Ok({})", SocketAddress::from(reinterpret_cast<sockaddr*>(&storage), length).to_string());
    }

    void send_datagram(int fd, std::span<const std::uint8_t> datagram)
    {
        // Send failures are the protocol timers' to recover from.
        (void)::send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL);
    }

    // Takes its resources by value, so they are released when the loop returns. The protocol calls
    // share one output buffer, so each result is sent or written before the next call.
    void tunnel_loop(std::unique_ptr<ProtocolState> protocol, std::unique_ptr<TunDevice> device,
        Socket socket, std::shared_ptr<std::atomic<bool>> running, std::shared_ptr<TunnelStats> stats)
    {
        std::vector<std::uint8_t> device_buffer(kBufferSize), receive_buffer(kBufferSize),
            output(kBufferSize);
        std::size_t sent_packets = 0, received_packets = 0;
        // Only decides which log lines appear; packets flow the same way whatever its value.
        bool handshake_complete = false;
        int const fd = socket.fd();

        diagnostic_line("[tunnel] Sending handshake initiation...");
        auto first = protocol->format_handshake_initiation(output, false);
        if (first.kind == Kind::WriteToNetwork) {
            auto n = ::send(fd, first.packet.data(), first.packet.size(), MSG_NOSIGNAL);
            if (n >= 0)
                diagnostic_line(fmt::format("[tunnel] Handshake initiation sent ({} bytes)", n));
            else
                diagnostic_line(
                    fmt::format("[tunnel] ERROR sending handshake: {}", system_error_text(errno)));
        } else {
            diagnostic_line(
                fmt::format("[tunnel] Unexpected handshake result: {}", wireguard::kind_name(first.kind)));
        }

        auto last_tick = std::chrono::steady_clock::now();
        // Clearing the flag takes effect at the top of the next pass, so an idle tunnel stops
        // after about 5 ms.
        while (running->load()) {
            bool traffic = false;

            auto received = ::recv(fd, receive_buffer.data(), receive_buffer.size(), MSG_DONTWAIT);
            // Zero counts as received: on UDP it is an empty datagram, not the end of a stream.
            if (received >= 0) {
                traffic = true;
                auto result = protocol->decapsulate(
                    {}, std::span(receive_buffer).first(std::size_t(received)), output);
                // One datagram can release several replies, so empty input is fed in until another
                // kind comes back: two WriteToNetwork results followed by Done send two datagrams.
                while (result.kind == Kind::WriteToNetwork) {
                    send_datagram(fd, result.packet);
                    if (!handshake_complete)
                        diagnostic_line(
                            fmt::format("[tunnel] Handshake response sent ({} bytes)", result.packet.size()));
                    result = protocol->decapsulate({}, {}, output);
                }
                switch (result.kind) {
                case Kind::Done:
                    if (!handshake_complete) {
                        handshake_complete = true;
                        diagnostic_line("[tunnel] Handshake COMPLETE — tunnel is active");
                    }
                    break;
                // A rejected datagram is logged and dropped; the tunnel keeps running.
                case Kind::Err:
                    diagnostic_line(
                        fmt::format("[tunnel] Decapsulate error: {}", wireguard::error_name(result.error)));
                    break;
                case Kind::WriteToTunnelV4:
                case Kind::WriteToTunnelV6:
                    ++received_packets;
                    if (!handshake_complete)
                        diagnostic_line("[tunnel] Handshake COMPLETE — tunnel is active (first data packet)");
                    (void)device->write(result.packet);
                    handshake_complete = true;
                    break;
                case Kind::WriteToNetwork:
                    break;
                }
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // An empty queue is normal and stays silent. Other errors, such as a refused port
                // reported back to the connected socket, are logged and the loop goes on.
                diagnostic_line(fmt::format("[tunnel] UDP recv error: {}", system_error_text(errno)));
            }

            auto read = device->read(device_buffer);
            if (read && *read > 0) {
                traffic = true;
                auto result = protocol->encapsulate(std::span(device_buffer).first(*read), output);
                if (result.kind == Kind::WriteToNetwork) {
                    ++sent_packets;
                    send_datagram(fd, result.packet);
                } else if (result.kind == Kind::Err) {
                    diagnostic_line(
                        fmt::format("[tunnel] Encapsulate error: {}", wireguard::error_name(result.error)));
                }
            } else if (!read && read.error() != std::errc::operation_would_block) {
                diagnostic_line(fmt::format("[tunnel] TUN read error: {}", read.error().message()));
            }

            auto now = std::chrono::steady_clock::now();
            // Timers run at most once per 100 ms, measured from the last run: after a run at 0, a
            // pass at 97 ms skips them, one at 102 ms runs them, and the next is due from 202 ms.
            if (std::chrono::duration_cast<std::chrono::milliseconds>(now - last_tick).count() >= 100) {
                last_tick = now;
                auto result = protocol->update_timers(output);
                if (result.kind == Kind::WriteToNetwork)
                    send_datagram(fd, result.packet);
                else if (result.kind == Kind::Err)
                    diagnostic_line(
                        fmt::format("[tunnel] Timer error: {}", wireguard::error_name(result.error)));
                auto figures = protocol->stats();
                // Whole seconds, rounded down (1.9 s is stored as 1); -1 means there is no
                // handshake to measure from.
                stats->handshake_age.store(figures.time_since_handshake
                        ? std::chrono::duration_cast<std::chrono::seconds>(*figures.time_since_handshake)
                              .count()
                        : -1);
                stats->rx_bytes.store(figures.rx_bytes);
                stats->tx_bytes.store(figures.tx_bytes);
            }

            // A pass takes in at most one packet from each side, so the pause after traffic is
            // only 100 µs to drain bursts; with nothing to do, 5 ms keeps the thread from
            // spinning.
            if (traffic)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        diagnostic_line(
            fmt::format("[tunnel] Stopped. Sent: {}, Received: {}", sent_packets, received_packets));
    }

}

// Destroying a joinable std::thread ends the process, so it is detached instead; the loop lives on
// through its own shares of the flag and statistics. A handle that was moved from or already
// joined is left alone.
TunnelHandle::~TunnelHandle()
{
    if (thread && thread->joinable())
        thread->detach();
}

// The setup steps that can fail come before the thread starts, so an early error return leaves no
// thread to stop, and the socket and device are released on the way out.
std::expected<TunnelHandle, std::string> start_tunnel(std::unique_ptr<TunDevice> device, TunnelConfig config)
{
    auto own_private
        = TRY(decode_key(config.private_key, "Invalid private key base64: ", "Private key must be 32 bytes"));
    auto peer_public = TRY(decode_key(
        config.server_public_key, "Invalid server pubkey base64: ", "Server public key must be 32 bytes"));

    auto endpoint = config.endpoint.to_string();
    diagnostic_line(fmt::format("[tunnel] Creating tunnel to {}", endpoint));
    auto protocol = std::make_unique<ProtocolState>(
        own_private, peer_public, std::nullopt, config.persistent_keepalive, 0);
    // Has to follow the constructor above, which still reads the key.
    wireguard::wipe(own_private);

    Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // A zero address and port let the kernel pick the local interface and a free port.
    sockaddr_in any {};
    any.sin_family = AF_INET;
    if (socket.fd() < 0 || ::bind(socket.fd(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
        return std::unexpected(fmt::format("Failed to bind UDP socket: {}", system_error_text(errno)));
    // Sends nothing on UDP; it fixes the peer, which lets the loop use plain send and makes the
    // kernel discard datagrams from other addresses.
    if (::connect(socket.fd(), config.endpoint.get(), config.endpoint.length) != 0)
        return std::unexpected(
            fmt::format("Failed to connect UDP to {}: {}", endpoint, system_error_text(errno)));
    int flags = ::fcntl(socket.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.fd(), F_SETFL, flags | O_NONBLOCK) != 0)
        return std::unexpected(fmt::format("Failed to set non-blocking: {}", system_error_text(errno)));
    diagnostic_line(fmt::format("[tunnel] UDP socket bound to {}", local_address_text(socket.fd())));

    TunnelHandle handle;
    handle.interface_name = config.interface_name;
    handle.endpoint = endpoint;
    // Must be true before the thread starts, or the loop would end at its first check.
    handle.running = std::make_shared<std::atomic<bool>>(true);
    handle.stats = std::make_shared<TunnelStats>();
    try {
        handle.thread.emplace(tunnel_loop, std::move(protocol), std::move(device), std::move(socket),
            handle.running, handle.stats);
    } catch (std::system_error const& e) {
        return std::unexpected(fmt::format("Failed to spawn tunnel thread: {}", e.what()));
    }
    ::pthread_setname_np(handle.thread->native_handle(), "wg-tunnel");
    return handle;
}

}
