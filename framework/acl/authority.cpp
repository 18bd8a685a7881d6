/*
 * Answers whether a window or web view may call a command by looking its key up in the resolved
 * grant. Matching deny entries are tried first and beat any allow entry. An allowed call gets the
 * scope that limits it, or an empty optional when there is none.
 */
#include "framework/acl/authority.hpp"

#include "framework/acl/glob.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace framework::acl {

namespace {

    bool entry_matches(
        AccessEntry const& entry, std::string_view window_label, std::string_view webview_label)
    {
        auto matches_any = [](std::vector<std::string> const& patterns, std::string_view label) {
            return std::ranges::any_of(
                patterns, [&](std::string const& pattern) { return glob_match(pattern, label); });
        };
        // An entry without web-view patterns can still match through its window patterns.
        return matches_any(entry.webviews, webview_label) || matches_any(entry.windows, window_label);
    }

}

Authority::Authority(ManifestSet manifests, ResolvedGrant grant)
    : m_manifests(std::move(manifests))
    , m_grant(std::move(grant))
{
}

std::expected<std::optional<CommandScope>, std::string> Authority::check(std::string_view command_key,
    std::string_view window_label, std::string_view webview_label, bool local_origin) const
{
    // Denied, unknown and non-local calls share this text, so the message does not tell them
    // apart.
    auto refuse = [&] { return std::unexpected(fmt::format("Command {} not allowed by ACL", command_key)); };
    std::string const key(command_key);
    if (auto denied = m_grant.denied.find(key); denied != m_grant.denied.end()) {
        if (std::ranges::any_of(denied->second,
                [&](AccessEntry const& entry) { return entry_matches(entry, window_label, webview_label); }))
            return refuse();
    }
    auto allowed = m_grant.allowed.find(key);
    if (!local_origin || allowed == m_grant.allowed.end())
        return refuse();
    // Kept apart from the scope because a match without one does not end the loop: a later
    // matching entry may still supply it.
    bool found = false;
    for (auto const& entry : allowed->second) {
        if (!entry_matches(entry, window_label, webview_label))
            continue;
        found = true;
        if (entry.scope_id) {
            if (auto scope = m_grant.scopes.find(*entry.scope_id); scope != m_grant.scopes.end())
                return scope->second;
        }
    }
    if (!found)
        return refuse();
    return std::optional<CommandScope> {};
}

}
