/*
 * Checks which IPv4 addresses count as printer-network ones, first on literal values and then on a
 * real interface listing. The second test fills a network namespace with addresses, runs the probe
 * program inside it, and compares the probe's JSON with what `ip` reports for the same namespace.
 * Both listings must be taken before the namespace is deleted.
 */
#include "app/host.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <sstream>
#include <unistd.h>

extern char const kLocalAddressesProbe[]; // the probe program

namespace {

std::uint32_t address(char const* text)
{
    in_addr parsed {};
    inet_pton(AF_INET, text, &parsed);
    return ntohl(parsed.s_addr);
}

// Returns the command's standard output. A pipe that can't be opened gives an empty string, just
// like a command that prints nothing.
std::string run(std::string const& command)
{
    std::string output;
    if (auto* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (auto n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

}

TEST(PrinterNetworkAddress, RangeEdges)
{
    struct Case {
        char const* address;
        bool accepted;
    };
    Case const cases[] = {
        { "172.15.0.1", false },
        { "172.32.0.1", false },
        { "172.16.0.1", true },
        { "172.31.255.254", true },
        { "100.63.255.255", false },
        { "100.128.0.1", false },
        { "100.64.0.1", true },
        { "100.127.255.254", true },
        { "192.169.0.1", false },
        { "11.0.0.1", false },
        { "127.0.0.1", false },
        { "169.254.10.20", false },
        { "10.0.0.1", true },
        { "192.168.1.20", true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(kelvora::is_printer_network_address(address(c.address)), c.accepted) << c.address;
}

// The real interface listing, inside a network namespace of the test's own
// with veth interfaces carrying addresses in and out of the ranges.
TEST(LocalIpv4Addresses, ListsTheNamespacesPrivateAddressesOnce)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace";
    // The process id keeps simultaneous runs from sharing a namespace.
    auto ns = "kelvora-ipv4-" + std::to_string(getpid());
    auto ip = [&](std::string const& args) {
        return std::system(("ip -n " + ns + " " + args + " 2>/dev/null").c_str());
    };
    ASSERT_EQ(std::system(("ip netns add " + ns).c_str()), 0);
    ASSERT_EQ(ip("link add v0 type veth peer name v1"), 0);
    for (auto const* args :
        { "addr add 10.1.2.3/24 dev v0", "addr add 172.32.0.1/24 dev v0", "addr add 172.16.0.1/24 dev v0",
            "addr add 169.254.10.20/16 dev v0", "addr add 192.168.5.5/24 dev v1",
            "addr add 10.1.2.3/32 dev v1", "addr add 100.128.0.1/24 dev v1", "addr add 100.64.0.7/10 dev v1",
            "addr add 11.0.0.1/8 dev v1" })
        EXPECT_EQ(ip(args), 0) << args;
    ip("link set lo up");
    ip("link set v0 up");
    ip("link set v1 up");

    auto output = run("ip netns exec " + ns + " " + kLocalAddressesProbe);
    // The system's own order of the accepted addresses (interfaces by index), each once.
    auto system_order = run("ip -n " + ns + " -o -4 addr show | awk '{print $4}' | cut -d/ -f1");
    std::system(("ip netns del " + ns).c_str());
    std::vector<std::string> expected;
    std::istringstream lines(system_order);
    for (std::string line; std::getline(lines, line);) {
        // Spelled out instead of asking is_printer_network_address, so the expectation doesn't
        // depend on the code under test.
        bool accepted
            = line == "10.1.2.3" || line == "172.16.0.1" || line == "192.168.5.5" || line == "100.64.0.7";
        if (accepted && std::ranges::find(expected, line) == expected.end())
            expected.push_back(line);
    }
    // Stops an empty system listing from matching an empty probe result.
    ASSERT_EQ(expected.size(), 4u) << system_order;
    // With exceptions off, malformed output parses to a discarded value, which equals no array.
    // Array equality also compares the order.
    EXPECT_EQ(nlohmann::json::parse(output, nullptr, false), nlohmann::json(expected)) << output;
}
