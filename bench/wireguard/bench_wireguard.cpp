// Throughput of one TCP transfer through a WireGuard tunnel between two
// network namespaces: our engine as the client against wireguard-go, beside
// the reference of wireguard-go on both ends, the rounds of the two taken in
// turn; prints the best of each and their ratio.
#include "plugins/vpn/platform/linux/linux_backend.hpp"
#include "testing/netns/await_now.hpp"
#include "testing/netns/netns_lab.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace kelvora::vpn;
using namespace kelvora::vpn::netns_testing;

namespace {

constexpr std::uint64_t kBytes = 32ull << 20;
constexpr std::uint16_t kServerPort = 51820;
constexpr int kRounds = 3;

// Turns a finished transfer into MiB per second, since the divisor is 1 << 20: 32 MiB in 0.5 s
// gives 64. A checksum mismatch throws instead, so a damaged transfer ends the benchmark rather
// than entering the figures.
double megabytes_per_second(TransferResult const& r)
{
    if (!r.checksum_matches)
        throw std::runtime_error("transfer failed: " + r.error);
    return double(r.bytes) / (1 << 20) / r.seconds;
}

// Brings up a fresh client in namespace b for one round and takes it down again. The server peer
// that main keeps in namespace a must already be running.
double through_our_engine(NetnsPair const& lab, KeyPair const& server, KeyPair const& client)
{
    // The private key reaches the backend through this callback, not through the WgConfig. The
    // lambda holds client by reference, so the key pair has to outlive the backend.
    platform::linux::LinuxVPNBackend backend(
        [&] { return std::expected<std::optional<std::string>, std::string>(client.private_key); });
    config::WgConfig wg;
    wg.server_endpoint = fmt::format("{}:{}", kVethA, kServerPort);
    wg.server_pubkey = server.public_key;
    wg.allowed_ips = "10.214.0.0/24";
    wg.address = "10.214.0.2/32";
    wg.mtu = 1420;
    {
        // The block limits the stay in namespace b to the start; tcp_transfer is given both
        // namespaces itself.
        EnterNetns inside(lab.b());
        auto started = await_now(backend.start(wg));
        if (!started)
            throw std::runtime_error(started.error());
    }
    auto result = tcp_transfer(lab.a(), "10.214.0.1", lab.b(), kBytes);
    // The tunnel is stopped from inside its own namespace, and before the result is judged, so a
    // bad checksum throws only after the stop.
    EnterNetns inside(lab.b());
    await_now(backend.stop());
    return megabytes_per_second(result);
}

// Uses the same client key and tunnel address as our engine, so the two clients must take turns on
// the one server. The local peer lives until the return expression, and with it the transfer, is
// finished.
double through_wireguard_go(NetnsPair const& lab, KeyPair const& server, KeyPair const& client)
{
    WireguardGo peer(lab,
        { .ns = lab.b(),
            .interface = lab.unique("kvc"),
            .private_key = client.private_key,
            .listen_port = 0,
            .address = "10.214.0.2/24",
            .mtu = 1420,
            .peer_public_key = server.public_key,
            .peer_allowed_ips = "10.214.0.0/24",
            .peer_endpoint = fmt::format("{}:{}", kVethA, kServerPort) });
    return megabytes_per_second(tcp_transfer(lab.a(), "10.214.0.1", lab.b(), kBytes));
}

}

int main()
{
    if (auto why = lab_unavailable()) {
        std::printf("bench_wireguard: skipped (%s)\n", why->c_str());
        return 0;
    }
    try {
        NetnsPair lab;
        auto server = make_keypair(), client = make_keypair();
        // One server serves every round of both clients. It has no endpoint for its peer, so the
        // client has to make the first contact, from which WireGuard learns where to answer.
        WireguardGo server_peer(lab,
            { .ns = lab.a(),
                .interface = lab.unique("kvs"),
                .private_key = server.private_key,
                .listen_port = kServerPort,
                .address = "10.214.0.1/24",
                .mtu = 1420,
                .peer_public_key = client.public_key,
                .peer_allowed_ips = "10.214.0.2/32",
                .peer_endpoint = std::nullopt });
        double ours = 0, reference = 0;
        for (int round = 0; round < kRounds; ++round) {
            ours = std::max(ours, through_our_engine(lab, server, client));
            reference = std::max(reference, through_wireguard_go(lab, server, client));
        }
        fmt::print("wireguard tunnel, TCP {} MiB, MTU 1420: our engine -> wireguard-go {:.1f} MiB/s; "
                   "reference wireguard-go -> wireguard-go, same namespaces {:.1f} MiB/s; ratio {:.2f} (best "
                   "of {} interleaved rounds)\n",
            kBytes >> 20, ours, reference, ours / reference, kRounds);
    } catch (std::exception const& e) {
        std::fprintf(stderr, "bench_wireguard: %s\n", e.what());
        return 1;
    }
    return 0;
}
