// Our engine and backend against wireguard-go, across two namespaces.
#include "plugins/vpn/platform/linux/linux_backend.hpp"
#include "testing/netns/await_now.hpp"
#include "testing/netns/netns_lab.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

using namespace kelvora::vpn;
using namespace kelvora::vpn::netns_testing;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kServerPort = 51820;

}

// Runs one tunnel through its whole life: start, traffic both ways, a server restart, then stop
// and cleanup. The steps build on each other, so their order matters.
TEST(WireguardInterop, TunnelAgainstWireguardGo)
{
    if (auto why = lab_unavailable())
        GTEST_SKIP() << *why;

    NetnsPair lab;
    auto server_keys = make_keypair(), client_keys = make_keypair();
    // The server gets no endpoint for its peer, so it cannot open the first handshake; it learns
    // the address from ours. The peer's allowed address has to match wg.address below, or the
    // server drops our packets.
    WgPeerSettings server_settings {
        .ns = lab.a(),
        .interface = lab.unique("kvs"),
        .private_key = server_keys.private_key,
        .listen_port = kServerPort,
        .address = "10.214.0.1/24",
        .mtu = 1420,
        .peer_public_key = client_keys.public_key,
        .peer_allowed_ips = "10.214.0.2/32",
        .peer_endpoint = std::nullopt,
    };
    auto server = std::make_unique<WireguardGo>(lab, server_settings);

    // The loader refers to client_keys, which is declared earlier and so outlives the backend. The
    // backend is also destroyed before the server and the lab, even when an ASSERT leaves the test
    // early.
    platform::linux::LinuxVPNBackend backend(
        [&] { return std::expected<std::optional<std::string>, std::string>(client_keys.private_key); });
    config::WgConfig wg;
    wg.server_endpoint = std::string(kVethA) + ":" + std::to_string(kServerPort);
    wg.server_pubkey = server_keys.public_key;
    // Two routes `ip` takes, one it refuses (it exists by then), and one
    // that must never reach it.
    wg.allowed_ips = "10.214.0.0/24, 10.215.0.0/24 , 10.214.0.0/24,10.216.0.0/16;reboot";
    wg.address = "10.214.0.2/32";
    wg.mtu = 1420;

    {
        EnterNetns inside(lab.b());
        auto started = await_now(backend.start(wg));
        ASSERT_TRUE(started.has_value()) << started.error();
        // The outer result tells failure from success; the inner optional tells a fresh start,
        // with its list of added routes, from a start that did nothing.
        ASSERT_TRUE(started->has_value());
        EXPECT_EQ(**started, (std::vector<std::string> { "10.214.0.0/24", "10.215.0.0/24" }));
        // A second start while running does nothing.
        auto again = await_now(backend.start(wg));
        ASSERT_TRUE(again.has_value());
        EXPECT_FALSE(again->has_value());
    }
    auto link = lab.exec(lab.b(), { "ip", "-o", "addr", "show", "dev", "kelvora0" });
    EXPECT_NE(link.output.find("10.214.0.2/32"), std::string::npos) << link.output;
    EXPECT_NE(
        lab.exec(lab.b(), { "ip", "link", "show", "kelvora0" }).output.find("mtu 1420"), std::string::npos);

    EXPECT_TRUE(lab.reaches(lab.b(), "10.214.0.1"));
    // This direction comes second because the server needs our endpoint from earlier traffic.
    EXPECT_TRUE(lab.reaches(lab.a(), "10.214.0.2"));

    // Once traffic settles, our counters equal what wireguard-go saw. Read
    // before the bulk transfers: those may lose datagrams on the way, which
    // one side counts and the other never sees.
    bool matched = false;
    std::string last;
    // The counters are read at different moments, so one unequal reading proves nothing; the loop
    // tries again every 200 ms and `last` keeps the latest numbers for the failure text.
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         !matched && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(200ms);
        auto ours = await_now(backend.runtime_status());
        ASSERT_TRUE(ours.has_value());
        auto theirs = server->show("transfer");
        // Guards the two indexes below.
        ASSERT_EQ(theirs.size(), 2u);
        last = fmt::format(
            "ours rx {} tx {}, theirs rx {} tx {}", ours->rx_bytes, ours->tx_bytes, theirs[0], theirs[1]);
        // The pairs are crossed: the server's first number is what it received, which is what we
        // sent.
        matched = std::to_string(ours->tx_bytes) == theirs[0] && std::to_string(ours->rx_bytes) == theirs[1];
        EXPECT_EQ(ours->interface, "kelvora0");
        EXPECT_EQ(ours->endpoint, wg.server_endpoint);
        EXPECT_GE(ours->handshake_age_sec, 0);
    }
    EXPECT_TRUE(matched) << last;

    // The first namespace owns the target address, so here data flows from b to a, and in the next
    // transfer the other way. The size is 6 << 20, or 6291456.
    auto upload = tcp_transfer(lab.a(), "10.214.0.1", lab.b(), 6 << 20);
    EXPECT_TRUE(upload.checksum_matches) << upload.error << " got " << upload.bytes;
    auto download = tcp_transfer(lab.b(), "10.214.0.2", lab.a(), 6 << 20);
    EXPECT_TRUE(download.checksum_matches) << download.error << " got " << download.bytes;

    // Restart the server knowing where we are: it starts the handshake.
    auto endpoint = server->show("endpoints");
    ASSERT_EQ(endpoint.size(), 1u);
    // The old process must be gone first: the new one uses the same interface name and port, and a
    // plain assignment would build it before destroying the old.
    server.reset();
    server_settings.peer_endpoint = endpoint[0];
    server = std::make_unique<WireguardGo>(lab, server_settings);
    EXPECT_TRUE(lab.reaches(lab.a(), "10.214.0.2"));
    auto handshake = server->show("latest-handshakes");
    ASSERT_EQ(handshake.size(), 1u);
    // WireGuard reports 0 for a peer that has had no handshake. The new process began without
    // sessions, so another value proves a fresh one.
    EXPECT_NE(handshake[0], "0");
    EXPECT_TRUE(lab.reaches(lab.b(), "10.214.0.1"));

    {
        EnterNetns inside(lab.b());
        EXPECT_TRUE(await_now(backend.stop()).has_value());
    }
    EXPECT_EQ(await_now(backend.status())->kind, config::VPNStatus::Kind::Disconnected);
    EXPECT_EQ(await_now(backend.runtime_status()).error(), "Tunnel is not running");
    // `ip` exits non-zero when the interface no longer exists.
    EXPECT_NE(lab.exec(lab.b(), { "ip", "link", "show", "kelvora0" }).status, 0);
    auto routes = lab.exec(lab.b(), { "ip", "route", "show" }).output;
    // Nothing deletes the routes one by one here; the kernel drops them together with their
    // interface.
    EXPECT_EQ(routes.find("10.214.0.0/24"), std::string::npos) << routes;
    EXPECT_EQ(routes.find("10.215.0.0/24"), std::string::npos) << routes;
}
