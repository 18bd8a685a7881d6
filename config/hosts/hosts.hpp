// The hosts the application talks to, as origins ("https://hub.kelvora.tech",
// no trailing slash), fixed by the build (cache variables of config/hosts).
// One test override, read once at start-up: the environment variable
// KELVORA_TEST_HOSTS, a `;`-separated list of `hub=<origin>`, `id=<origin>`,
// `updates=<origin>` and `ca=<PEM file>`, points the hub API, sign-in and
// update hosts at local fakes and names an extra CA file to trust. Everything
// built from hosts (security policy, command scopes, updater endpoint) reads
// them here, so it all changes together.
// `hosts()` may be called from any thread; the others are pure.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora::config {

inline constexpr char const kTestHostsVariable[] = "KELVORA_TEST_HOSTS";

struct Hosts {
    std::string hub_api;
    std::string sign_in;
    std::string updates;
    std::string maker_site;
    std::string slicer_site;
    std::string web_fonts;
    std::string vendor_help;
    std::optional<std::filesystem::path> extra_ca_file;
};

Hosts build_hosts();
std::expected<Hosts, std::string> apply_test_override(Hosts hosts, std::string_view override_text);

// The build's hosts with the override applied. A malformed override ends the
// process with a message on standard error rather than reach the real hosts.
Hosts const& hosts();

// The web view's content security policy (without the served pages' script hashes).
std::string content_security_policy(Hosts const& hosts);
std::string content_security_policy();

std::string updater_endpoint(Hosts const& hosts);
std::string updater_endpoint();
// The application's public sign-in client id (a build setting beside the hosts).
std::string_view auth_client_id();

// The build's update signing key; empty when the build sets none.
std::string_view updater_pubkey();

}
