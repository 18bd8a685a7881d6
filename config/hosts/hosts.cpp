/*
 * Host settings start from the build's constants, and the environment override is laid over them
 * at the first call of hosts(), which keeps the result for the rest of the process. The override
 * is split into items, and each origin goes through parse_origin before it replaces a field. The
 * policy and endpoint functions take a Hosts argument, so they can work on any set; their
 * overloads without one use hosts().
 */
#include "config/hosts/hosts.hpp"

#include "config/hosts/build_settings.hpp"
#include "framework/net/url.hpp"

#include <cstdlib>
#include <fmt/format.h>
#include <mutex>

namespace kelvora::config {

namespace {

    // An origin as the override gives it: http(s), a host, an optional port, and
    // nothing else. Answers its canonical text.
    std::expected<std::string, std::string> parse_origin(std::string_view text)
    {
        // A bare origin parses with path "/", the same as one with a trailing slash, so the slash
        // has to be looked for in the raw text. Fields must not end in one, because paths are
        // appended to them directly.
        auto url = framework::net::parse_url(text);
        if (!url || (url->scheme != "https" && url->scheme != "http") || !url->username.empty()
            || !url->password.empty() || url->path != "/" || url->query || url->fragment
            || text.ends_with('/'))
            return std::unexpected(fmt::format("not an origin (scheme://host[:port]): {}", text));
        return url->origin();
    }

}

Hosts build_hosts()
{
    return Hosts {
        .hub_api = build::kHubApiOrigin,
        .sign_in = build::kSignInOrigin,
        .updates = build::kUpdatesOrigin,
        .maker_site = build::kMakerSiteOrigin,
        .slicer_site = build::kSlicerSiteOrigin,
        .web_fonts = build::kWebFontsOrigin,
        .vendor_help = build::kVendorHelpOrigin,
        .extra_ca_file = std::nullopt,
    };
}

// Works on its own copy, so an error never hands back a partly changed set. Items apply from left
// to right, and a repeated key takes the last value.
std::expected<Hosts, std::string> apply_test_override(Hosts hosts, std::string_view override_text)
{
    auto fail = [](std::string const& why) {
        return std::unexpected(fmt::format("{}: {}", kTestHostsVariable, why));
    };
    while (!override_text.empty()) {
        auto end = override_text.find(';');
        auto item = override_text.substr(0, end);
        // On the last item `end` is npos, and npos + 1 wraps to 0: without this case substr would
        // return the same text and the loop would not end.
        override_text = end == std::string_view::npos ? std::string_view {} : override_text.substr(end + 1);
        if (item.empty())
            continue;
        auto equals = item.find('=');
        if (equals == std::string_view::npos)
            return fail(fmt::format("expected key=value, got {}", item));
        auto key = item.substr(0, equals);
        auto value = item.substr(equals + 1);
        if (key == "ca") {
            // The overload with an error code reports a failed lookup as false instead of
            // throwing.
            std::error_code error;
            if (!std::filesystem::is_regular_file(value, error))
                return fail(fmt::format("CA file not found: {}", value));
            hosts.extra_ca_file = std::filesystem::path(value);
            continue;
        }
        std::string* target = key == "hub" ? &hosts.hub_api
            : key == "id"                  ? &hosts.sign_in
            : key == "updates"             ? &hosts.updates
                                           : nullptr;
        if (!target)
            return fail(fmt::format("unknown key {} (hub, id, updates, ca)", key));
        auto origin = parse_origin(value);
        if (!origin)
            return fail(origin.error());
        *target = std::move(*origin);
    }
    return hosts;
}

Hosts const& hosts()
{
    // The language runs this initialiser once, even when several threads arrive together; later
    // changes to the variable have no effect.
    static Hosts const loaded = [] {
        auto const* text = std::getenv(kTestHostsVariable);
        if (!text)
            return build_hosts();
        auto applied = apply_test_override(build_hosts(), text);
        if (!applied) {
            fmt::print(stderr, "{}\n", applied.error());
            std::exit(EXIT_FAILURE);
        }
        return *applied;
    }();
    return loaded;
}

std::string content_security_policy(Hosts const& h)
{
    // The arguments fill the placeholders by position: sign-in, then hub, then the font host for
    // both styles and fonts.
    return fmt::format(
        "default-src 'self'; "
        "connect-src 'self' ipc: http://ipc.localhost {} {} http://*:7125 http://*:7200 http://*:1984 "
        "http://*:8080 ws://*:7125 ws://*:7200 ws://*:1984 ws://*:8080; "
        "img-src 'self' asset: http://asset.localhost data: blob: http: https:; "
        "media-src 'self' blob: data: http: https:; "
        "style-src 'self' 'unsafe-inline' {}; "
        "font-src 'self' {}",
        h.sign_in, h.hub_api, h.web_fonts, h.web_fonts);
}

std::string content_security_policy() { return content_security_policy(hosts()); }

std::string updater_endpoint(Hosts const& h) { return h.updates + "/KelvoraHub/stable/latest.json"; }

std::string updater_endpoint() { return updater_endpoint(hosts()); }

std::string_view auth_client_id() { return build::kAuthClientId; }

std::string_view updater_pubkey() { return build::kUpdaterPubkey; }

}
