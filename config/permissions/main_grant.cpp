/*
 * The command authority of window `main` is put together here in three steps: collect the
 * manifests, list the permissions the window gets, and resolve that list against the manifests.
 * Two of the permissions carry URL scopes computed from the configured hosts. The HTTP scope also
 * covers printer networks, whose address ranges are turned into regular expressions by splitting
 * numbers into runs of digits. Names in the capability must exist in the same manifest set it is
 * resolved against.
 */
#include "config/permissions/main_grant.hpp"
#include "framework/core/result.hpp"

#include "config/permissions/app_manifests.hpp"
#include "framework/acl/framework_manifests.hpp"
#include "libs/common/printer_network/printer_network.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace kelvora::config {

using framework::acl::Capability;
using framework::acl::CapabilityPermission;
using framework::acl::ManifestSet;
using framework::acl::ScopeEntry;

namespace {

    // Two sites are opened with everything below them; the help page and the account deletion page
    // are single addresses without a wildcard.
    std::vector<ScopeEntry> opener_scope(Hosts const& h)
    {
        return {
            { h.vendor_help + "/en/software/bambu-connect" },
            { h.maker_site + "/**" },
            { h.slicer_site + "/**" },
            { h.hub_api + "/deleteaccount" },
        };
    }

    // Each digit of a number from `low` to `high` (as many digits each) as a
    // literal, or a class where the two differ: "1[6-9]", "12[0-7]".
    std::string digits_pattern(std::string const& low, std::string const& high)
    {
        // Digits are compared one by one, which is right only if every position after the first
        // differing one runs from 0 to 9. number_range_pattern cuts its runs that way.
        std::string out;
        for (std::size_t i = 0; i < low.size(); ++i) {
            if (low[i] == high[i])
                out += low[i];
            else if (high[i] == low[i] + 1)
                out += std::string("[") + low[i] + high[i] + "]";
            else
                out += std::string("[") + low[i] + "-" + high[i] + "]";
        }
        return out;
    }

    // The numbers `low` to `high` (0 to 255) as alternatives, each a run that
    // differs in one digit with every digit after it free: 16-31 is
    // "1[6-9]|2[0-9]|3[01]".
    std::string number_range_pattern(int low, int high)
    {
        auto power = [](int n) {
            int p = 1;
            while (n-- > 0)
                p *= 10;
            return p;
        };
        // For 64 to 127 the upward stops are 69 and 99, the downward ones 119 and 99, and the end
        // is 127. The runs become 6[4-9]|[7-9][0-9]|1[01][0-9]|12[0-7]. Stops at 9 and 99 also
        // keep both ends of a run at the same number of digits.
        std::vector<int> stops { high };
        // Up from `low`: ...9, ...99; down from `high` + 1: ...0 - 1, ...00 - 1.
        for (int nines = 1; nines <= 3; ++nines) {
            int stop = (low / power(nines)) * power(nines) + power(nines) - 1;
            if (stop >= low && stop < high)
                stops.push_back(stop);
        }
        for (int zeros = 1; zeros <= 3; ++zeros) {
            int stop = ((high + 1) / power(zeros)) * power(zeros) - 1;
            if (stop > low && stop <= high)
                stops.push_back(stop);
        }
        std::sort(stops.begin(), stops.end());
        // Both loops can find the same stop, as with 99 above. Kept twice, it would make a run
        // from 100 to 99.
        stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
        std::string out;
        for (int start = low; int stop : stops) {
            out += (out.empty() ? "" : "|") + digits_pattern(std::to_string(start), std::to_string(stop));
            start = stop + 1;
        }
        return out;
    }

    // The hosts of an IPv4 range as the regular expression of a URL pattern's host.
    std::string range_pattern(Ipv4Range const& range)
    {
        std::string const any = R"(\d{1,3})";
        std::string second = any;
        // A fixed second number is written out and a full 0 to 255 keeps the general form. The
        // group around a partial range keeps its `|` from splitting the whole address: first 172
        // with 16 to 31 starts 172\.(?:1[6-9]|2[0-9]|3[01])\.
        if (range.second_low() == range.second_high())
            second = std::to_string(range.second_low());
        else if (range.second_low() != 0 || range.second_high() != 255)
            second = "(?:" + number_range_pattern(range.second_low(), range.second_high()) + ")";
        return std::to_string(range.first) + R"(\.)" + second + R"(\.)" + any + R"(\.)" + any;
    }

    std::vector<ScopeEntry> http_scope(Hosts const& h)
    {
        std::vector<ScopeEntry> scope {
            { h.hub_api + "/**" },
            { h.sign_in + "/**" },
            { "http://*:7125/**" },
            { "http://*:7200/**" },
            { "http://*:1984/**" },
            { "http://*:8080/**" },
            { "http://100.64.*/**" },
            { "http://100.64.*:*/**" },
        };
        // The outer parentheses mark the host as a regular expression inside the URL pattern, and
        // `:*` leaves the port open.
        for (auto const& range :
            { kPrinterNetworks[0], kPrinterNetworks[1], kPrinterNetworks[2], kLoopback, kPrinterNetworks[3] })
            scope.push_back({ "http://(" + range_pattern(range) + "):*/**" });
        return scope;
    }

    // Every `allow-` permission of a manifest, one by one (the application's
    // manifests have no default set).
    void grant_every_allow(Capability& capability, ManifestSet const& manifests, std::string const& manifest)
    {
        // at() throws for an unknown name, so the set must already hold the manifest. The prefix
        // test leaves out the deny- half of the plugin pairs, and the result reads like
        // "auth:allow-logout".
        for (auto const& [identifier, permission] : manifests.at(manifest).permissions) {
            if (identifier.starts_with("allow-"))
                capability.permissions.push_back({ manifest + ":" + identifier });
        }
    }

}

ManifestSet manifest_set()
{
    ManifestSet manifests;
    framework::acl::add_framework_manifests(manifests);
    add_app_manifests(manifests);
    return manifests;
}

Capability main_window_capability(Hosts const& hosts, ManifestSet const& manifests)
{
    Capability capability { { "main" }, {}, {} };
    // data() is used as a C string here, so kAppManifest must view null-terminated text.
    for (auto const* manifest : { framework::acl::kAppManifest.data(), "auth", "device", "vpn" })
        grant_every_allow(capability, manifests, manifest);
    for (auto const* reference : { "core:default", "core:window:allow-close", "core:window:allow-minimize",
             "core:window:allow-set-decorations", "core:window:allow-start-dragging",
             "core:window:allow-toggle-maximize", "deep-link:default", "dialog:allow-open" })
        capability.permissions.push_back({ reference });
    // The scoped ones: scope ids follow this order (opener 1, HTTP 2 to 6).
    capability.permissions.push_back({ "opener:allow-open-url", opener_scope(hosts) });
    capability.permissions.push_back({ "http:default", http_scope(hosts) });
    for (auto const* reference : { "log:default", "notification:default", "process:allow-restart",
             "shell:default", "updater:default" })
        capability.permissions.push_back({ reference });
    return capability;
}

std::expected<framework::acl::Authority, std::string> command_authority(Hosts const& hosts)
{
    auto manifests = manifest_set();
    // The grant is resolved before the manifests are moved into the authority; the other way round
    // it would read a moved-from set.
    auto grant = TRY(framework::acl::resolve_grant(manifests, main_window_capability(hosts, manifests)));
    return framework::acl::Authority(std::move(manifests), std::move(grant));
}

}
