/*
 * Tests the MTU rule, the key checks at start, the fresh counters and the running tunnel loop. For
 * the loop, `FakeDevice` replaces the network interface and `LoopbackServer` the remote end, while
 * a second `ProtocolState` with the matching keys does the server's cryptography. Packets then
 * travel from the device queue through the engine's thread and a real UDP socket to the test, and
 * back. The engine works on its own thread, so tests wait with deadlines and stop the tunnel
 * before they read its captured output.
 */
#include "plugins/vpn/tunnel/mtu.hpp"
#include "plugins/vpn/tunnel/tunnel.hpp"
#include "plugins/vpn/wireguard/protocol_state.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <poll.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <thread>

using namespace kelvora::vpn;
using namespace kelvora::vpn::tunnel;
using namespace std::chrono_literals;

namespace {

// Encodes with OpenSSL rather than the plugin's own encoder, so the key texts do not depend on the
// code under test.
std::string base64(std::span<const std::uint8_t> bytes)
{
    // A 32-byte key needs 4 * 11 = 44 characters. `EVP_EncodeBlock` also writes a closing zero,
    // which falls on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    return out;
}

wireguard::Key random_key()
{
    wireguard::Key k;
    wireguard::random_bytes(k);
    return k;
}

// Packets handed to the engine and packets it wrote back.
struct FakeDevice final : TunDevice {
    // Held through a shared pointer because the device itself moves into the tunnel; the test
    // keeps a second pointer to feed and inspect it. The mutex is needed since the engine's thread
    // uses the same queues.
    struct Shared {
        std::mutex mutex;
        std::deque<std::vector<std::uint8_t>> to_read;
        std::vector<std::vector<std::uint8_t>> written;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buffer) override
    {
        std::lock_guard lock(shared->mutex);
        // An empty queue answers like a non-blocking descriptor with nothing to read, not like an
        // end of input.
        if (shared->to_read.empty())
            return std::unexpected(std::make_error_code(std::errc::operation_would_block));
        auto packet = std::move(shared->to_read.front());
        shared->to_read.pop_front();
        std::copy(packet.begin(), packet.end(), buffer.begin());
        return packet.size();
    }
    std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> packet) override
    {
        std::lock_guard lock(shared->mutex);
        shared->written.emplace_back(packet.begin(), packet.end());
        return packet.size();
    }
};

// Only the version with header length and the total length are real header fields; the rest is
// fill. WireGuard pads its payload, so the receiver needs the total length to recover the packet's
// size: for 100 bytes it is stored as 0 and 100. `size` must be at least 4.
std::vector<std::uint8_t> ipv4_packet(std::size_t size, std::uint8_t fill)
{
    std::vector<std::uint8_t> p(size, fill);
    p[0] = 0x45;
    p[2] = static_cast<std::uint8_t>(size >> 8);
    p[3] = static_cast<std::uint8_t>(size);
    return p;
}

// A UDP socket on loopback standing in for the server.
struct LoopbackServer {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    SocketAddress address;
    sockaddr_storage peer {};
    socklen_t peer_length = 0;

    LoopbackServer()
    {
        sockaddr_in sin {};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
        // The socket was bound with port 0, which lets the kernel choose a free one; `getsockname`
        // reads the choice back for `address`.
        socklen_t length = sizeof sin;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &length);
        address = SocketAddress::from(reinterpret_cast<sockaddr*>(&sin), length);
    }
    ~LoopbackServer() { ::close(fd); }

    // Waits for one datagram and remembers its sender in `peer`. `send` answers that sender, so it
    // needs an earlier successful `receive`.
    std::optional<std::vector<std::uint8_t>> receive(std::chrono::milliseconds wait)
    {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0)
            return std::nullopt;
        std::vector<std::uint8_t> datagram(65536);
        // `recvfrom` overwrites this length with the sender's, so it is set to the full size
        // before each call.
        peer_length = sizeof peer;
        auto n = ::recvfrom(
            fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&peer), &peer_length);
        datagram.resize(std::size_t(n));
        return datagram;
    }
    void send(std::span<const std::uint8_t> datagram)
    {
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&peer), peer_length);
    }
};

// The flag has to be cleared before the join, or the join would wait for a loop that has no reason
// to end.
void stop(TunnelHandle& handle)
{
    handle.running->store(false);
    handle.thread->join();
}

}

TEST(Mtu, ResolvesHubValues)
{
    // 575 and 65536 are the nearest values outside the range, 576 and 65535 the ends inside it.
    std::pair<std::optional<std::int64_t>, std::uint16_t> const cases[] = {
        { std::nullopt, 1280 },
        { 575, 1280 },
        { 576, 576 },
        { 1420, 1420 },
        { 65535, 65535 },
        { 65536, 1280 },
        { -1, 1280 },
    };
    for (auto const& [value, mtu] : cases)
        EXPECT_EQ(resolve_mtu(value), mtu) << (value ? std::to_string(*value) : "absent");
}

TEST(TunnelStart, RejectsBadKeysWithTheirTexts)
{
    auto good = base64(random_key());
    std::vector<std::uint8_t> short_key(31, 1);
    struct Case {
        std::string private_key, server_key, error_prefix;
    };
    Case const cases[] = {
        { base64(short_key), good, "Private key must be 32 bytes" },
        { "not*base64", good, "Invalid private key base64: " },
        { good, good.substr(0, 43) + "!", "Invalid server pubkey base64: " },
        { good, base64(short_key), "Server public key must be 32 bytes" },
    };
    for (auto const& c : cases) {
        // The temporary server lends its address and is closed again at once; nothing is sent,
        // because the start fails on the keys.
        TunnelConfig config { c.private_key, c.server_key, "kelvora0", LoopbackServer().address, 25 };
        auto started = start_tunnel(std::make_unique<FakeDevice>(), config);
        ASSERT_FALSE(started.has_value());
        EXPECT_TRUE(started.error().starts_with(c.error_prefix)) << started.error();
        EXPECT_GT(started.error().size(), c.error_prefix.size() - 1);
    }
}

TEST(TunnelStats, FreshSnapshotHasNoHandshakeAndNoRaw)
{
    TunnelStats stats;
    auto status = stats.snapshot("kelvora0", "203.0.113.9:51820");
    EXPECT_EQ(status.handshake_age_sec, -1);
    EXPECT_EQ(status.rx_bytes, 0u);
    EXPECT_EQ(status.tx_bytes, 0u);
    // The text comparison also fixes the order of the members and shows that an absent handshake
    // is written as -1.
    EXPECT_EQ(nlohmann::ordered_json(status).dump(),
        R"({"interface":"kelvora0","handshake_age_sec":-1,"rx_bytes":0,"tx_bytes":0,"endpoint":"203.0.113.9:51820"})");
}

TEST(TunnelLoop, CarriesPacketsBothWaysAndLogsItsProgress)
{
    auto client_private = random_key(), server_private = random_key();
    LoopbackServer server;
    // Mirrors the client: its own private key with the client's public one, so both ends can agree
    // on a session.
    wireguard::ProtocolState server_protocol(
        server_private, wireguard::x25519_public(client_private), std::nullopt, std::nullopt, 7);
    FakeDevice device;
    // Copied before the device is moved into the tunnel, so the test still reaches the queues.
    auto shared = device.shared;
    auto outbound = ipv4_packet(100, 0x11), inbound = ipv4_packet(60, 0x22);
    shared->to_read.push_back(outbound); // queued until the handshake is done

    // Capturing begins before the start so that the first lines of the engine are included.
    testing::internal::CaptureStderr();
    auto started = std::chrono::steady_clock::now();
    auto handle = start_tunnel(std::make_unique<FakeDevice>(std::move(device)),
        { base64(client_private), base64(wireguard::x25519_public(server_private)), "kelvora0",
            server.address, 25 });
    ASSERT_TRUE(handle.has_value()) << handle.error();
    EXPECT_EQ(handle->endpoint, server.address.to_string());

    std::vector<std::uint8_t> out(65536);
    std::optional<std::vector<std::uint8_t>> delivered;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    // Each datagram goes through the server's protocol, which either asks for an answer to be sent
    // or yields a decrypted packet. The loop ends with the first decrypted packet or at the
    // deadline.
    while (!delivered && std::chrono::steady_clock::now() < deadline) {
        auto datagram = server.receive(100ms);
        if (!datagram)
            continue;
        auto result = server_protocol.decapsulate({}, *datagram, out);
        if (result.kind == wireguard::StepResult::Kind::WriteToNetwork) {
            // Answer only once the engine has taken the packet, so that it
            // waits in the protocol's queue for this handshake.
            while (true) {
                // The lock lives for one turn of the loop only; held longer, it would keep the
                // engine from taking the packet this loop waits for.
                std::lock_guard lock(shared->mutex);
                if (shared->to_read.empty())
                    break;
            }
            server.send(result.packet);
        }
        if (result.kind == wireguard::StepResult::Kind::WriteToTunnelV4)
            delivered.emplace(result.packet.begin(), result.packet.end());
    }
    ASSERT_EQ(delivered, outbound);
    // Goes to the client's address, remembered by the last `receive`, under the session that has
    // just carried the outbound packet.
    server.send(server_protocol.encapsulate(inbound, out).packet);

    deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            // The inner block releases the lock before the sleep, so the engine can write in the
            // meantime.
            std::lock_guard lock(shared->mutex);
            if (!shared->written.empty())
                break;
        }
        std::this_thread::sleep_for(1ms);
    }
    {
        std::lock_guard lock(shared->mutex);
        ASSERT_EQ(shared->written.size(), 1u);
        EXPECT_EQ(shared->written[0], inbound);
    }
    // A timer tick publishes the figures.
    auto published = [&] {
        auto status = handle->stats->snapshot(handle->interface_name, handle->endpoint);
        // The counters cross over: what the client sent is what the server received, and the other
        // way round.
        return status.tx_bytes == server_protocol.stats().rx_bytes
            && status.rx_bytes == server_protocol.stats().tx_bytes;
    };
    // Reaching the deadline does not fail here; the comparisons below then show the differing
    // figures.
    for (deadline = std::chrono::steady_clock::now() + 30s;
         !published() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    auto status = handle->stats->snapshot(handle->interface_name, handle->endpoint);
    EXPECT_EQ(status.tx_bytes, server_protocol.stats().rx_bytes);
    EXPECT_EQ(status.rx_bytes, server_protocol.stats().tx_bytes);
    EXPECT_GE(status.handshake_age_sec, 0);
    // `started` was taken before the tunnel existed, so the handshake cannot be older than the
    // time passed since then.
    EXPECT_LE(status.handshake_age_sec,
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());

    // The thread must have ended before the output is collected, as its closing "Stopped" line is
    // among those expected.
    stop(*handle);
    auto log = testing::internal::GetCapturedStderr();
    for (auto line : { "[tunnel] Creating tunnel to 127.0.0.1:", "[tunnel] UDP socket bound to Ok(127.0.0.1:",
             "[tunnel] Sending handshake initiation...\n", "[tunnel] Handshake initiation sent (148 bytes)\n",
             "[tunnel] Handshake response sent (", "[tunnel] Handshake COMPLETE — tunnel is active\n",
             // The one outbound packet left the queue after the
             // handshake, not from encapsulation, so it is not counted.
             "[tunnel] Stopped. Sent: 0, Received: 1\n" })
        EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
    EXPECT_EQ(log.find("(first data packet)"), std::string::npos);
}

// The server socket receives but never answers. The engine must keep running without a handshake,
// leave the age at -1 and still stop cleanly on request.
TEST(TunnelLoop, KeepsTryingWithoutAServer)
{
    LoopbackServer silent;
    testing::internal::CaptureStderr();
    auto handle = start_tunnel(std::make_unique<FakeDevice>(),
        { base64(random_key()), base64(wireguard::x25519_public(random_key())), "kelvora0", silent.address,
            25 });
    ASSERT_TRUE(handle.has_value());
    // Waits for the first datagram, so the checks below cannot pass merely because the engine had
    // not begun yet.
    ASSERT_TRUE(silent.receive(30s).has_value());
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(handle->running->load());
    EXPECT_EQ(handle->stats->handshake_age.load(), -1);
    stop(*handle);
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[tunnel] Handshake initiation sent (148 bytes)"), std::string::npos) << log;
    EXPECT_EQ(log.find("[tunnel] Handshake COMPLETE"), std::string::npos) << log;
    EXPECT_NE(log.find("[tunnel] Stopped. Sent: 0, Received: 0"), std::string::npos) << log;
}
