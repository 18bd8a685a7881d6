/*
 * Checks the parts of the Linux backend that need neither privileges nor a tunnel: reading the
 * hub's address text, filtering routes, and the backend's answers while idle or without a key. The
 * text cases are tables in which each row stands alone. The backend cases pass in small key
 * loaders, so no real key store is involved.
 */
#include "plugins/vpn/platform/linux/interface_settings.hpp"
#include "plugins/vpn/platform/linux/linux_backend.hpp"
#include "plugins/vpn/platform/linux/routes.hpp"
#include "testing/netns/await_now.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using namespace kelvora::vpn::platform::linux;

namespace {

std::string text(in_addr a)
{
    char out[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, out, sizeof out);
    return out;
}

}

TEST(InterfaceSettings, AddressAndNetmaskFromHubText)
{
    struct Case {
        char const* address;
        char const* ip;
        char const* netmask;
    };
    // A prefix that is missing, unreadable or too large gives the full mask, as with "/x", "/256"
    // and "/64". The number may carry a plus or leading zeros, and text after a second slash is
    // ignored: "/16/extra" counts as 16.
    Case const cases[] = {
        { "10.66.0.7/24", "10.66.0.7", "255.255.255.0" },
        { "10.66.0.7", "10.66.0.7", "255.255.255.255" },
        { "10.66.0.7/0", "10.66.0.7", "0.0.0.0" },
        { "10.66.0.7/32", "10.66.0.7", "255.255.255.255" },
        { "10.66.0.7/x", "10.66.0.7", "255.255.255.255" },
        { "10.66.0.7/+8", "10.66.0.7", "255.0.0.0" },
        { "10.66.0.7/008", "10.66.0.7", "255.0.0.0" },
        { "10.66.0.7/16/extra", "10.66.0.7", "255.255.0.0" },
        { "10.66.0.7/256", "10.66.0.7", "255.255.255.255" },
        { "10.66.0.7/ 8", "10.66.0.7", "255.255.255.255" },
        { "fd00::1/64", nullptr, "255.255.255.255" },
        { "host.example/24", nullptr, "255.255.255.0" },
    };
    for (auto const& c : cases) {
        auto ip = interface_address(c.address);
        // "none" turns a missing address into a readable mismatch instead of a dereference of an
        // empty optional.
        if (c.ip)
            EXPECT_EQ(ip ? text(*ip) : "none", c.ip) << c.address;
        else
            EXPECT_FALSE(ip.has_value()) << c.address;
        // The mask is checked without an address too: "host.example/24" has no address but still
        // gives 255.255.255.0.
        EXPECT_EQ(text(interface_netmask(c.address)), c.netmask) << c.address;
    }
}

TEST(Routes, SplitTrimsAndSkipsEmptyPieces)
{
    EXPECT_EQ(split_routes("10.66.0.0/16, 192.168.50.0/24"),
        (std::vector<std::string> { "10.66.0.0/16", "192.168.50.0/24" }));
    // One comma makes two empty pieces, and both are dropped.
    EXPECT_TRUE(split_routes(",").empty());
    EXPECT_TRUE(split_routes("").empty());
    EXPECT_EQ(split_routes(" \t10.0.0.1 ,, 10.0.0.2"), (std::vector<std::string> { "10.0.0.1", "10.0.0.2" }));
}

TEST(Routes, OnlyIpv4AddressesAndCidrsReachIp)
{
    for (auto route : { "10.0.0.0/8", "192.168.1.1", "0.0.0.0/0", "100.64.0.0/24", "1.2.3.4/32" })
        EXPECT_TRUE(is_ipv4_route(route)) << route;
    for (auto route : { "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/8/8", "default", "-6", "10.0.0.0/8 table 5",
             "fd00::/8", "10.0.0", "10.0.0.0/+8", "1.2.3.4/032", "" })
        EXPECT_FALSE(is_ipv4_route(route)) << route;
}

TEST(LinuxBackend, IdleBackendReportsDisconnected)
{
    LinuxVPNBackend backend(
        [] { return std::expected<std::optional<std::string>, std::string>(std::nullopt); });
    // Stopping with nothing running counts as success, so callers need not ask first.
    EXPECT_TRUE(await_now(backend.stop()).has_value());
    auto status = await_now(backend.status());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->kind, kelvora::vpn::config::VPNStatus::Kind::Disconnected);
    EXPECT_EQ(await_now(backend.runtime_status()).error(), "Tunnel is not running");
}

TEST(LinuxBackend, StartFailsWithKeyTextsBeforeTouchingTheSystem)
{
    // The config stays at its defaults, yet the expected errors are about the key.
    kelvora::vpn::config::WgConfig config;
    LinuxVPNBackend no_key(
        [] { return std::expected<std::optional<std::string>, std::string>(std::nullopt); });
    EXPECT_EQ(await_now(no_key.start(config)).error(), "No private key found. Generate keys first.");
    LinuxVPNBackend broken([] {
        return std::expected<std::optional<std::string>, std::string>(
            std::unexpected("key ring unavailable"));
    });
    // The loader's own error text has to come through unchanged.
    EXPECT_EQ(await_now(broken.start(config)).error(), "key ring unavailable");
}
