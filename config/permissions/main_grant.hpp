// What window `main` may call: the application's commands, its plugins'
// commands, the core defaults with the window commands the custom title bar
// needs, and a narrow choice of framework plugin commands. The opener and
// HTTP commands carry URL scopes built from the configured hosts.
// Built once on the configuration thread; read-only afterwards.
#pragma once

#include "config/hosts/hosts.hpp"
#include "framework/acl/authority.hpp"
#include "framework/acl/grant.hpp"
#include "framework/acl/manifest.hpp"

#include <expected>
#include <string>

namespace kelvora::config {

// The framework's manifests and the application's own.
framework::acl::ManifestSet manifest_set();

framework::acl::Capability main_window_capability(
    Hosts const& hosts, framework::acl::ManifestSet const& manifests);

// The manifest set with the resolved grant of window `main`, for the framework's command check.
std::expected<framework::acl::Authority, std::string> command_authority(
    Hosts const& hosts = kelvora::config::hosts());

}
