// Throughput of one TCP transfer through a WireGuard tunnel between two
// network namespaces: our engine as the client against wireguard-go, then
// wireguard-go on both ends, printed side by side.
#include "netns_testing/await_now.hpp"
#include "netns_testing/netns_lab.hpp"
#include "platform/linux/linux_backend.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace kelvora::vpn;
using namespace kelvora::vpn::netns_testing;

namespace {

constexpr std::uint64_t kBytes = 32ull << 20;
constexpr std::uint16_t kServerPort = 51820;

double megabytes_per_second(TransferResult const& r)
{
    if (!r.checksum_matches)
        throw std::runtime_error("transfer failed: " + r.error);
    return double(r.bytes) / (1 << 20) / r.seconds;
}

double through_our_engine(NetnsPair const& lab, KeyPair const& server, KeyPair const& client)
{
    platform::linux::LinuxVPNBackend backend(
        [&] { return std::expected<std::optional<std::string>, std::string>(client.private_key); });
    config::WgConfig wg;
    wg.server_endpoint = fmt::format("{}:{}", kVethA, kServerPort);
    wg.server_pubkey = server.public_key;
    wg.allowed_ips = "10.214.0.0/24";
    wg.address = "10.214.0.2/32";
    wg.mtu = 1420;
    {
        EnterNetns inside(lab.b());
        auto started = await_now(backend.start(wg));
        if (!started)
            throw std::runtime_error(started.error());
    }
    auto result = tcp_transfer(lab.a(), "10.214.0.1", lab.b(), kBytes);
    EnterNetns inside(lab.b());
    await_now(backend.stop());
    return megabytes_per_second(result);
}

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
        WireguardGo server_peer(lab, { .ns = lab.a(),
                                       .interface = lab.unique("kvs"),
                                       .private_key = server.private_key,
                                       .listen_port = kServerPort,
                                       .address = "10.214.0.1/24",
                                       .mtu = 1420,
                                       .peer_public_key = client.public_key,
                                       .peer_allowed_ips = "10.214.0.2/32",
                                       .peer_endpoint = std::nullopt });
        auto ours = through_our_engine(lab, server, client);
        auto reference = through_wireguard_go(lab, server, client);
        std::printf("bench_wireguard: TCP %llu MiB over WireGuard, MTU 1420\n",
                    static_cast<unsigned long long>(kBytes >> 20));
        std::printf("  %-28s %10s\n", "path", "MiB/s");
        std::printf("  %-28s %10.1f\n", "our engine -> wireguard-go", ours);
        std::printf("  %-28s %10.1f\n", "wireguard-go -> wireguard-go", reference);
        std::printf("  ratio (ours / wireguard-go) %10.3f\n", ours / reference);
    } catch (std::exception const& e) {
        std::fprintf(stderr, "bench_wireguard: %s\n", e.what());
        return 1;
    }
    return 0;
}
