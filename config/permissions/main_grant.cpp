#include "config/permissions/main_grant.hpp"
#include "framework/core/result.hpp"

#include "framework/acl/framework_manifests.hpp"
#include "config/permissions/app_manifests.hpp"

namespace kelvora::config {

using framework::acl::Capability;
using framework::acl::CapabilityPermission;
using framework::acl::ManifestSet;
using framework::acl::ScopeEntry;

namespace {

    std::vector<ScopeEntry> opener_scope(Hosts const& h)
    {
        return {
            { h.vendor_help + "/en/software/bambu-connect" },
            { h.maker_site + "/**" },
            { h.slicer_site + "/**" },
            { h.hub_api + "/deleteaccount" },
        };
    }

    std::vector<ScopeEntry> http_scope(Hosts const& h)
    {
        return {
            { h.hub_api + "/**" },
            { h.sign_in + "/**" },
            { "http://*:7125/**" },
            { "http://*:7200/**" },
            { "http://*:1984/**" },
            { "http://*:8080/**" },
            { "http://100.64.*/**" },
            { "http://100.64.*:*/**" },
            { R"(http://(10\.\d{1,3}\.\d{1,3}\.\d{1,3}):*/**)" },
            { R"(http://(172\.(?:1[6-9]|2[0-9]|3[01])\.\d{1,3}\.\d{1,3}):*/**)" },
            { R"(http://(192\.168\.\d{1,3}\.\d{1,3}):*/**)" },
            { R"(http://(127\.\d{1,3}\.\d{1,3}\.\d{1,3}):*/**)" },
            { R"(http://(100\.(?:6[4-9]|[7-9][0-9]|1[01][0-9]|12[0-7])\.\d{1,3}\.\d{1,3}):*/**)" },
        };
    }

    // Every `allow-` permission of a manifest, one by one (the application's
    // manifests have no default set).
    void grant_every_allow(Capability& capability, ManifestSet const& manifests, std::string const& manifest)
    {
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
    auto grant = TRY(framework::acl::resolve_grant(manifests, main_window_capability(hosts, manifests)));
    return framework::acl::Authority(std::move(manifests), std::move(grant));
}

}
