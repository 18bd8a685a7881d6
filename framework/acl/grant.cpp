/*
 * Turns a capability into tables keyed by command: each reference is expanded to its commands, and
 * each command receives the capability's window and web-view patterns. One reference that fails to
 * expand fails the whole resolution.
 */
#include "framework/acl/grant.hpp"
#include "framework/core/result.hpp"

namespace framework::acl {

std::expected<ResolvedGrant, std::string> resolve_grant(
    ManifestSet const& manifests, Capability const& capability)
{
    ResolvedGrant grant;
    grant.has_app_manifest = manifests.contains(std::string(kAppManifest));
    std::uint64_t next_scope_id = 1;
    for (auto const& granted : capability.permissions) {
        auto expansion = TRY(expand(manifests, "", granted.reference));
        CommandScope scope { granted.allow, granted.deny };
        scope.allow.insert(scope.allow.end(), expansion.scope_allow.begin(), expansion.scope_allow.end());
        scope.deny.insert(scope.deny.end(), expansion.scope_deny.begin(), expansion.scope_deny.end());
        bool const scoped = !scope.allow.empty() || !scope.deny.empty();

        auto entry = [&] { return AccessEntry { capability.windows, capability.webviews, std::nullopt }; };
        for (auto const& command : expansion.allow) {
            auto access = entry();
            // Entries stay with the reference that brought them: five commands under one scoped
            // reference take five ids with equal copies, and a scoped reference without allowed
            // commands uses no id.
            if (scoped) {
                access.scope_id = next_scope_id++;
                grant.scopes[*access.scope_id] = scope;
            }
            grant.allowed[command_key(command.manifest, command.command)].push_back(std::move(access));
        }
        // Denied entries carry no scope id, even when the reference has scope entries.
        for (auto const& command : expansion.deny)
            grant.denied[command_key(command.manifest, command.command)].push_back(entry());
    }
    return grant;
}

}
