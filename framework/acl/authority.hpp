// The command check: decides each IPC call by the resolved grant, with the
// manifest set kept beside it as the reference for permission identifiers.
// Read-only after construction; `check` may run on any thread.
#pragma once

#include "framework/acl/grant.hpp"
#include "framework/acl/manifest.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace framework::acl {

class Authority {
public:
    Authority(ManifestSet manifests, ResolvedGrant grant);

    // Refuses with "Command <key> not allowed by ACL" unless an allow entry
    // matches the caller: a local page, and the web view's label matching a
    // web-view pattern or, failing that, the window's label a window pattern.
    // An allowed call answers with the entry's scope when it has one.
    std::expected<std::optional<CommandScope>, std::string> check(std::string_view command_key,
        std::string_view window_label, std::string_view webview_label, bool local_origin) const;

    ManifestSet const& manifests() const { return m_manifests; }
    ResolvedGrant const& grant() const { return m_grant; }

private:
    ManifestSet m_manifests;
    ResolvedGrant m_grant;
};

}
