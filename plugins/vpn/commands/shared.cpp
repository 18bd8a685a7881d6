/*
 * Supplies the VPN commands with host facts, route comparisons and the settings handed to the
 * backend. Routes are compared as sets built by route_set, so order, spacing, repeats and comma
 * grouping never count as a difference. No state is kept between calls, and a host lookup that
 * fails gives a fixed text instead of an error.
 */
#include "plugins/vpn/commands/shared.hpp"

#include "libs/common/text/text.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

namespace kelvora::vpn::commands {

std::string get_hostname()
{
    std::array<char, 256> name {};
    // One byte is held back, so the zero-filled last byte ends the text even when a long name is
    // cut off.
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return "unknown";
    std::string text(name.data());
    return text::lossy(text) == text ? text : "unknown";
}

std::string get_mac_address()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return kNoMac;
    // Frees the list on each return below; every entry read in the loop points into it.
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, &::freeifaddrs);
    for (auto* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        auto const* link = reinterpret_cast<sockaddr_ll const*>(entry->ifa_addr);
        if (link->sll_halen != 6)
            continue;
        std::span<unsigned char const> bytes(link->sll_addr, 6);
        // The loopback interface has a six-byte address of zeros, which would identify no device.
        if (std::ranges::all_of(bytes, [](unsigned char b) { return b == 0; }))
            continue;
        return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", bytes[0], bytes[1], bytes[2],
            bytes[3], bytes[4], bytes[5]);
    }
    return kNoMac;
}

std::string resolve_device_mac(std::optional<std::string> const& stored, std::string const& detected)
{
    // The stored address wins over the detected one; an empty or all-zero value counts as not
    // stored.
    if (stored && !stored->empty() && *stored != kNoMac)
        return *stored;
    return detected;
}

std::set<std::string> route_set(std::vector<std::string> const& routes)
{
    std::set<std::string> set;
    for (auto const& text : routes) {
        std::string_view rest(text);
        while (true) {
            auto comma = rest.find(',');
            auto piece = boost::algorithm::trim_copy(std::string(rest.substr(0, comma)));
            if (!piece.empty())
                set.insert(std::move(piece));
            // Without a further comma the piece above was the whole rest: "a, b" gives "a", then
            // "b", then stops.
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    return set;
}

std::vector<std::string> authorized_routes(
    std::vector<std::string> const& server, std::vector<std::string> const& applied)
{
    // set_intersection needs sorted input, which the sets provide.
    auto left = route_set(server), right = route_set(applied);
    std::vector<std::string> both;
    std::ranges::set_intersection(left, right, std::back_inserter(both));
    return both;
}

bool config_requires_reapply(
    std::optional<config::ServerConfig> const& current, config::ServerConfig const& next)
{
    if (!current)
        return true;
    // A new endpoint, server key or DNS alone gives false.
    return current->address != next.address || current->mtu != next.mtu
        || route_set(current->allowed_ips) != route_set(next.allowed_ips);
}

config::WgConfig wg_config_from(config::ServerConfig const& server, bool existing_profile_only)
{
    config::WgConfig wg;
    wg.server_endpoint = server.server_endpoint;
    wg.server_pubkey = server.server_pubkey;
    // The fallback replaces the server's routes, even when some are listed.
    wg.allowed_ips = server.legacy_route_fallback ? std::string("100.64.0.0/24")
                                                  : boost::algorithm::join(server.allowed_ips, ", ");
    wg.address = server.address;
    wg.dns = server.dns;
    wg.mtu = server.mtu;
    wg.existing_profile_only = existing_profile_only;
    return wg;
}

std::string utc_now_rfc3339()
{
    // Whole seconds keep %S from printing a fraction.
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", now);
}

}
