/*
 * Decides from the parsed parts of a URL whether it may be reached, and answers a refusal as an
 * error string. No name is looked up, so plain HTTP passes only with a literal address. Both rules
 * share one IPv4 test, with link-local addresses as an option.
 */
#include "src/printer_http/scope.hpp"
#include "framework/core/result.hpp"
#include "libs/common/printer_network/printer_network.hpp"

namespace kelvora::printer_http {

namespace {

    bool private_printer_ipv4(std::uint32_t address, bool link_local)
    {
        return is_printer_network_address(address) || kLoopback.contains(address)
            || (link_local && kLinkLocal.contains(address));
    }

    bool equal_ignoring_case(std::string_view a, std::string_view b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
            return std::tolower(x) == std::tolower(y);
        });
    }

}

namespace scope {

    std::expected<void, std::string> check(Url const& url)
    {
        if (url.scheme == "http" && url.host_kind == Url::HostKind::Ipv4
            && private_printer_ipv4(url.ipv4, false))
            return {};
        return std::unexpected("Blocked: " + url.href() + " is outside the printer network");
    }

    std::expected<Url, std::string> parse(std::string_view text)
    {
        auto url = framework::net::parse_url(text);
        if (!url)
            return std::unexpected("Invalid URL: " + url.error());
        TRY(check(*url));
        return url;
    }

}

std::expected<Url, std::string> validate_printer_url(std::string_view text, std::string_view hub_host)
{
    auto url = framework::net::parse_url(text);
    if (!url)
        return std::unexpected("Invalid URL: " + url.error());
    if (url->host_kind == Url::HostKind::None || url->host.empty())
        return std::unexpected("Invalid URL: missing host");
    if (url->scheme == "http") {
        if (url->host_kind == Url::HostKind::Ipv4 && private_printer_ipv4(url->ipv4, true))
            return url;
        if (url->host_kind == Url::HostKind::Ipv6 && url->host == "[::1]")
            return url;
    }
    // Only scheme and host decide here; port and path are not compared.
    if (url->scheme == "https" && url->host_kind == Url::HostKind::Domain
        && equal_ignoring_case(url->host, hub_host))
        return url;
    return std::unexpected("Blocked: " + std::string(text) + " is not a trusted printer endpoint");
}

}
