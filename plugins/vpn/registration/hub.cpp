/*
 * Registers this device with the hub over HTTP and fetches its VPN configuration. Both calls
 * follow one path: build_request makes the request, exchange sends it and sorts out HTTP failures,
 * parse_strict reads the JSON, and a check or conversion follows. register_device ends by running
 * refresh_vpn_config, so the configuration it returns comes from that second request and not from
 * the registration answer. Failures travel as VpnError values, with a Wording that tells the two
 * requests apart.
 */
#include "plugins/vpn/registration/hub.hpp"
#include "framework/core/result.hpp"

#include "plugins/vpn/tunnel/diagnostics.hpp"
#include "plugins/vpn/tunnel/mtu.hpp"

#include "config/hosts/hosts.hpp"
#include "framework/net/async.hpp"
#include "framework/net/body.hpp"
#include "framework/net/fields.hpp"
#include "framework/net/http.hpp"
#include "framework/net/url.hpp"

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace kelvora::vpn::registration {

namespace {

    namespace net = framework::net;
    using config::ServerConfig;
    using config::VpnError;
    using config::VpnResult;
    using Json = nlohmann::json;

    // 1 << 20 is 1048576, the limit passed on for the body of each answer.
    constexpr std::size_t kBodyLimit = 1 << 20;
    constexpr char kUserAgent[] = "KelvoraHub/0.1.0 (kelvora-framework)";

    void diagnostic(std::string const& line) { tunnel::diagnostic_line("[vpn] " + line); }

    net::Options client_options(HubSettings const& hub)
    {
        net::Options options;
        // One overall limit; the connection gets no limit of its own.
        options.connect_timeout = hub.timeout;
        options.total_timeout = hub.timeout;
        options.ca_file = hub.ca_file;
        return options;
    }

    net::Headers hub_headers(std::string const& token)
    {
        return { { "Authorization", "Bearer " + token }, { "Origin", "KelvoraHub" },
            { "x-app-source", "KelvoraHub" }, { "User-Agent", kUserAgent } };
    }

    // How one request's failures are worded.
    struct Wording {
        std::string refused; // "<refused> 404 Not Found: <body>"
        std::string invalid; // "<invalid>: <reading failure>"
    };

    // Sends one request and reads its answer: the body of a 2xx answer, else the failure.
    framework::Task<VpnResult<std::string>> exchange(
        HubSettings const& hub, net::Request const& request, Wording const& wording)
    {
        // The coroutine holds its parameters by reference, so the caller must keep the settings,
        // the request and the wording alive until it finishes. Both callers keep the request and
        // the wording in their own frames.
        auto options = client_options(hub);
        auto transfer = net::Engine::shared()->start(request, options);
        auto waiting = net::async_head(transfer, boost::asio::use_awaitable);
        auto head = co_await std::move(waiting);
        if (!head)
            co_return std::unexpected(VpnError::network(net::describe(head.error())));
        auto reading = net::read_body(transfer, kBodyLimit);
        // The body is read before the status is judged, because a refusal quotes it.
        auto body = co_await std::move(reading);
        auto const status = head->status;
        // Tested first, so a 401 asks for a new login even when its body could not be read.
        if (status == 401)
            co_return std::unexpected(VpnError::auth_required());
        // Redirect codes count as refusals here as well. If the body could not be read, the text
        // just ends after the colon: "Server returned 404 Not Found: ".
        if (status < 200 || status > 299)
            co_return std::unexpected(VpnError::network(fmt::format("{} {} {}: {}", wording.refused, status,
                net::reason_phrase(status), body.value_or(std::string()))));
        if (!body)
            co_return std::unexpected(
                VpnError::network(fmt::format("{}: {}", wording.invalid, net::describe(body.error()))));
        co_return std::move(*body);
    }

    std::expected<net::Request, std::string> build_request(
        std::string const& method, std::string const& url_text, std::string const& token)
    {
        auto url = net::parse_url(url_text);
        if (!url)
            return std::unexpected(url.error());
        net::Request request;
        request.method = method;
        // The request carries the URL as the parser writes it, not the caller's text.
        request.url = url->href();
        request.headers = hub_headers(token);
        // The token comes from the caller, so the headers are checked before a connection is
        // started.
        for (auto const& [name, value] : request.headers)
            TRY(net::check_header(name, value));
        return request;
    }

    bool is_text_or_absent(Json const& object, char const* key)
    {
        auto found = object.find(key);
        // Null counts as absent; a number, list or object does not pass.
        return found == object.end() || found->is_null() || found->is_string();
    }

    std::optional<std::string> text_member(Json const& answer, char const* key)
    {
        // find would give no member for a list or a number either; the test makes plain that such
        // an answer simply has no text.
        if (!answer.is_object())
            return std::nullopt;
        auto found = answer.find(key);
        if (found == answer.end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    }

}

HubSettings hub_settings()
{
    auto const& hosts = ::kelvora::config::hosts();
    HubSettings settings;
    settings.base = hosts.hub_api;
    // Without an extra CA file, ca_file keeps its default, as the timeout does.
    if (hosts.extra_ca_file)
        settings.ca_file = hosts.extra_ca_file->string();
    return settings;
}

std::string config_url(std::string const& base, std::string const& mac_address)
{
    // The encoding keeps characters such as "&" or "#" from ending the value early.
    return base
        + "/api/v1/vpn/my-config?mac_address=" + framework::net::percent_encode_component(mac_address);
}

// Checks types only: "{}" passes, while a `success` of 1 is refused because it is not a boolean.
// Unknown members are ignored.
std::expected<void, std::string> check_register_answer(Json const& answer)
{
    if (!answer.is_object())
        return std::unexpected(std::string("invalid type: expected struct RegisterDeviceResponse"));
    auto success = answer.find("success");
    if (success != answer.end() && !success->is_null() && !success->is_boolean())
        return std::unexpected(std::string("invalid type for `success`: expected a boolean"));
    for (auto const* key : { "server_public_key", "server_endpoint", "client_ip", "device_id" })
        if (!is_text_or_absent(answer, key))
            return std::unexpected(fmt::format("invalid type for `{}`: expected a string", key));
    auto config = answer.find("config");
    // `config` is optional; if it is present, its text members follow the same rule as the outer
    // ones, and errors name them with the "config." prefix.
    if (config == answer.end() || config->is_null())
        return {};
    if (!config->is_object())
        return std::unexpected(
            std::string("invalid type for `config`: expected struct RegisterDeviceConfig"));
    for (auto const* key : { "server_public_key", "endpoint", "allowed_ips", "client_ip" })
        if (!is_text_or_absent(*config, key))
            return std::unexpected(fmt::format("invalid type for `config.{}`: expected a string", key));
    return {};
}

VpnResult<ServerConfig> server_config_from(Json const& answer)
{
    ServerConfig config;
    // An answer that is not an object fails here as a missing key, so the lookups further down can
    // rely on an object. Text is not checked for content: an empty string passes.
    auto pubkey = text_member(answer, "server_public_key");
    if (!pubkey)
        return std::unexpected(VpnError::network("Missing server_public_key in config"));
    auto endpoint = text_member(answer, "server_endpoint");
    if (!endpoint)
        return std::unexpected(VpnError::network("Missing server_endpoint in config"));
    auto address = text_member(answer, "client_ip");
    if (!address)
        return std::unexpected(VpnError::network("Missing client_ip in config"));
    config.server_pubkey = std::move(*pubkey);
    config.server_endpoint = std::move(*endpoint);
    config.address = std::move(*address);
    auto routes = answer.find("allowed_ips");
    // Missing and null mean the same. An empty list does not: it leaves no routes but keeps
    // legacy_route_fallback false.
    bool absent = routes == answer.end() || routes->is_null();
    if (!absent && routes->is_array()) {
        for (auto const& route : *routes)
            if (route.is_string())
                config.allowed_ips.push_back(route.get<std::string>());
    } else if (!absent && routes->is_string()) {
        // A single text becomes one entry as it stands; commas in it are not split here.
        config.allowed_ips.push_back(routes->get<std::string>());
    }
    config.legacy_route_fallback = absent;
    std::optional<std::int64_t> mtu;
    if (auto found = answer.find("mtu"); found != answer.end()) {
        // is_number_integer also holds for unsigned values, and one above INT64_MAX would turn
        // negative in the conversion. Such a number, a fraction like 1420.5 or a text like "1420"
        // leaves the MTU unset, and resolve_mtu gets an empty optional.
        if (found->is_number_integer()
            && !(found->is_number_unsigned() && found->get<std::uint64_t>() > INT64_MAX))
            mtu = found->get<std::int64_t>();
    }
    config.mtu = tunnel::resolve_mtu(mtu);
    return config;
}

framework::Task<VpnResult<ServerConfig>> refresh_vpn_config(
    HubSettings const& hub, std::string const& token, std::string const& mac_address)
{
    auto url = config_url(hub.base, mac_address);
    diagnostic(fmt::format("fetching VPN config: {}", url));
    // A bad URL or header ends the call here, before anything is sent.
    auto request = build_request("GET", url, token);
    if (!request)
        co_return std::unexpected(VpnError::network(request.error()));
    Wording wording;
    wording.refused = "VPN config: server returned";
    wording.invalid = "Invalid VPN config response";
    auto sending = exchange(hub, *request, wording);
    auto answer = co_await std::move(sending);
    if (!answer)
        co_return std::unexpected(std::move(answer.error()));
    auto parsed = config::parse_strict(*answer);
    if (!parsed)
        co_return std::unexpected(
            VpnError::network(fmt::format("Invalid VPN config response: {}", parsed.error())));
    diagnostic(fmt::format("vpn config response: {}", parsed->dump()));
    co_return server_config_from(*parsed);
}

framework::Task<VpnResult<ServerConfig>> register_device(HubSettings const& hub, std::string const& token,
    std::string const& device_name, std::string const& mac_address, std::string const& public_key)
{
    auto request = build_request("POST", hub.base + "/register", token);
    if (!request)
        co_return std::unexpected(VpnError::network(request.error()));
    // The ordered type writes the members in the order they are added; the plain one would sort
    // them by name.
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["device_name"] = device_name;
    body["mac_address"] = mac_address;
    body["device_type"] = "desktop";
    body["os"] = "linux";
    body["public_key"] = public_key;
    body["version"] = "0.1.0";
    auto bytes = std::make_shared<std::string const>(body.dump());
    request->headers.emplace_back("Content-Type", "application/json");
    // The length is taken before the next line moves the pointer away.
    request->length = bytes->size();
    request->body = std::move(bytes);
    Wording wording;
    wording.refused = "Server returned";
    wording.invalid = "Invalid response";
    auto sending = exchange(hub, *request, wording);
    auto answer = co_await std::move(sending);
    if (!answer)
        co_return std::unexpected(std::move(answer.error()));
    auto parsed = config::parse_strict(*answer);
    // A parse failure is carried into `checked`, so unreadable JSON and wrong types share one
    // error text, and `parsed` is used below only when it holds a value.
    auto checked = parsed ? check_register_answer(*parsed)
                          : std::expected<void, std::string>(std::unexpected(parsed.error()));
    if (!checked)
        co_return std::unexpected(VpnError::network(fmt::format("Invalid response: {}", checked.error())));
    diagnostic(fmt::format("register response: {}", parsed->dump()));
    // The hub has accepted the registration by now, so an error from here on means that the
    // configuration could not be fetched, not that the device was refused.
    auto fetching = refresh_vpn_config(hub, token, mac_address);
    co_return co_await std::move(fetching);
}

}
