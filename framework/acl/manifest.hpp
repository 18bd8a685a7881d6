// Permission manifests: the named permissions (and sets of them) that a
// capability grants, per plugin or core module, and the expansion of a
// permission reference into the commands and scope entries it stands for.
// A manifest named `__app-acl__` stands for the application's own commands,
// `core:<module>` for a core module, anything else for a plugin.
// Built once at start-up, read-only afterwards.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework::acl {

inline constexpr std::string_view kAppManifest = "__app-acl__";

// Every scope entry the framework's plugins read is a map with one key, `url`.
struct ScopeEntry {
    std::string url;
    auto operator<=>(ScopeEntry const&) const = default;
};

struct Permission {
    std::string identifier;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::vector<ScopeEntry> scope_allow;
    std::vector<ScopeEntry> scope_deny;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    // Identifiers of this manifest, or `<manifest>:<identifier>` of another.
    std::vector<std::string> members;
};

struct Manifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions; // by identifier, byte order
    std::map<std::string, PermissionSet> sets;
};

using ManifestSet = std::map<std::string, Manifest>;

// `allow-<command>` allowing and `deny-<command>` denying each command, with
// every `_` of the command name written as `-`.
void add_pair_permissions(Manifest& manifest, std::span<std::string_view const> commands);
// A permission that allows `commands` and denies nothing.
void add_allow_permission(
    Manifest& manifest, std::string_view identifier, std::span<std::string_view const> commands);
PermissionSet make_default_set(std::span<std::string_view const> members);

// The key a page calls a command by: the bare name for the application's
// own commands, `plugin:<name>|<command>` otherwise (`core:window` → `window`).
std::string command_key(std::string_view manifest, std::string_view command);

struct ExpandedCommand {
    std::string manifest;
    std::string command;
    bool operator==(ExpandedCommand const&) const = default;
};

struct Expansion {
    std::vector<ExpandedCommand> allow;
    std::vector<ExpandedCommand> deny;
    std::vector<ScopeEntry> scope_allow;
    std::vector<ScopeEntry> scope_deny;
};

// Expands a reference (an identifier within `current_manifest`, or
// `<manifest>:<identifier>`; `default` names the default set); a set expands
// to its members' expansions in member order.
std::expected<Expansion, std::string> expand(
    ManifestSet const& manifests, std::string_view current_manifest, std::string_view reference);

}
