/*
 * Builds permissions from command names and resolves a reference, depth first, into flat lists of
 * commands and scope entries. The builders store by identifier, so a later call replaces an
 * earlier permission of the same name. Expansion reads the finished manifests and may cross from
 * one to another, and `command_key` turns a manifest and command into the key used for lookup.
 */
#include "framework/acl/manifest.hpp"
#include "framework/core/result.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace framework::acl {

namespace {

    std::string dashed(std::string_view command)
    {
        std::string out(command);
        std::ranges::replace(out, '_', '-');
        return out;
    }

    // Sets cannot legally nest deeper than the manifests they come from.
    constexpr int kMaxDepth = 16;

    std::expected<void, std::string> expand_into(ManifestSet const& manifests,
        std::string_view current_manifest, std::string_view reference, Expansion& out, int depth)
    {
        // The outermost reference has depth 0, so depth 16 still expands and 17 fails. This also
        // ends the recursion when sets refer to each other in a circle.
        if (depth > kMaxDepth)
            return std::unexpected(fmt::format("permission {} nests too deeply", reference));
        std::string_view manifest_name = current_manifest;
        std::string_view identifier = reference;
        // Splits at the last colon because manifest names can hold one: `core:window:allow-close`
        // gives manifest `core:window` and identifier `allow-close`.
        if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
            manifest_name = reference.substr(0, colon);
            identifier = reference.substr(colon + 1);
        }
        auto manifest = manifests.find(std::string(manifest_name));
        if (manifest == manifests.end())
            return std::unexpected(
                fmt::format("permission {} not found: no manifest {}", reference, manifest_name));

        PermissionSet const* set = nullptr;
        // Sets are tried before permissions, so a set hides a permission of the same identifier.
        if (identifier == "default" && manifest->second.default_set) {
            set = &*manifest->second.default_set;
        } else if (auto found = manifest->second.sets.find(std::string(identifier));
                   found != manifest->second.sets.end()) {
            set = &found->second;
        }
        if (set) {
            // Members without a colon are looked up in the set's own manifest, not in the
            // caller's. Commands reached twice are appended twice.
            for (auto const& member : set->members) {
                if (auto expanded = expand_into(manifests, manifest_name, member, out, depth + 1); !expanded)
                    return expanded;
            }
            return {};
        }
        auto permission = manifest->second.permissions.find(std::string(identifier));
        if (permission == manifest->second.permissions.end())
            return std::unexpected(fmt::format("permission {} not found", reference));
        for (auto const& command : permission->second.commands_allow)
            out.allow.push_back({ std::string(manifest_name), command });
        for (auto const& command : permission->second.commands_deny)
            out.deny.push_back({ std::string(manifest_name), command });
        out.scope_allow.insert(out.scope_allow.end(), permission->second.scope_allow.begin(),
            permission->second.scope_allow.end());
        out.scope_deny.insert(
            out.scope_deny.end(), permission->second.scope_deny.begin(), permission->second.scope_deny.end());
        return {};
    }

}

void add_pair_permissions(Manifest& manifest, std::span<std::string_view const> commands)
{
    for (auto command : commands) {
        // `set_decorations` yields `allow-set-decorations`, while the command list keeps the
        // underscore that the key needs.
        auto allow = "allow-" + dashed(command);
        auto deny = "deny-" + dashed(command);
        manifest.permissions[allow] = Permission { allow, { std::string(command) }, {}, {}, {} };
        manifest.permissions[deny] = Permission { deny, {}, { std::string(command) }, {}, {} };
    }
}

void add_allow_permission(
    Manifest& manifest, std::string_view identifier, std::span<std::string_view const> commands)
{
    Permission permission { std::string(identifier), {}, {}, {}, {} };
    for (auto command : commands)
        permission.commands_allow.emplace_back(command);
    // The map entry is found or created before the assignment moves the strings out, so the
    // identifier is still whole when it serves as the key.
    manifest.permissions[permission.identifier] = std::move(permission);
}

PermissionSet make_default_set(std::span<std::string_view const> members)
{
    PermissionSet set { "default", "", {} };
    for (auto member : members)
        set.members.emplace_back(member);
    return set;
}

std::string command_key(std::string_view manifest, std::string_view command)
{
    if (manifest == kAppManifest)
        return std::string(command);
    // Only the prefix goes, so a plugin must not bear a core module's name: `window` and
    // `core:window` would give the same keys.
    if (manifest.starts_with("core:"))
        manifest.remove_prefix(5);
    return fmt::format("plugin:{}|{}", manifest, command);
}

std::expected<Expansion, std::string> expand(
    ManifestSet const& manifests, std::string_view current_manifest, std::string_view reference)
{
    Expansion out;
    // A failure leaves `out` partly filled; returning the error here discards it.
    TRY(expand_into(manifests, current_manifest, reference, out, 0));
    return out;
}

}
