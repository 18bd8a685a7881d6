// The resolved grant: which command keys a window may call, and the scope
// entries handed to the scoped ones. Resolved once from a capability (window
// labels and permission references) over the manifest set; read-only after.
// Every access entry is for the application's own pages (local origin):
// nothing here grants commands to remote pages.
#pragma once

#include "framework/acl/manifest.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace framework::acl {

struct CommandScope {
    std::vector<ScopeEntry> allow;
    std::vector<ScopeEntry> deny;
    bool operator==(CommandScope const&) const = default;
};

struct AccessEntry {
    std::vector<std::string> windows; // glob patterns over the calling window's label
    std::vector<std::string> webviews; // glob patterns over the calling web view's label
    std::optional<std::uint64_t> scope_id;
};

struct ResolvedGrant {
    bool has_app_manifest = false;
    std::map<std::string, std::vector<AccessEntry>> allowed; // by command key
    std::map<std::string, std::vector<AccessEntry>> denied;
    std::map<std::uint64_t, CommandScope> scopes; // ids from 1
    std::map<std::string, CommandScope> global_scopes; // by plugin name
};

// One granted reference, with scope entries that go with it.
struct CapabilityPermission {
    std::string reference; // `<manifest>:<identifier>`
    std::vector<ScopeEntry> allow = {};
    std::vector<ScopeEntry> deny = {};
};

struct Capability {
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::vector<CapabilityPermission> permissions;
};

// Each command allowed through a reference that carries scope entries (its
// own or its permissions') gets a scope of its own, numbered in grant order.
std::expected<ResolvedGrant, std::string> resolve_grant(
    ManifestSet const& manifests, Capability const& capability);

}
