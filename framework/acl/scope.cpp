/*
 * Decides whether a URL passes a command's scope, by compiled URL patterns for HTTP and by plain
 * globs for the opener. In both, an empty allow list admits nothing. HTTP scopes go through a
 * process-wide cache that a mutex guards.
 */
#include "framework/acl/scope.hpp"
#include "framework/core/result.hpp"

#include "framework/acl/glob.hpp"
#include "framework/net/url.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace framework::acl {

// The first entry that fails to parse fails the whole scope, so a bad deny entry cannot drop out
// silently and widen what is allowed.
std::expected<HttpScope, std::string> HttpScope::compile(CommandScope const& scope)
{
    HttpScope compiled;
    auto add = [](std::vector<ScopeEntry> const& entries,
                   std::vector<UrlPattern>& into) -> std::expected<void, std::string> {
        for (auto const& entry : entries) {
            auto pattern = TRY(UrlPattern::parse(entry.url));
            into.push_back(std::move(pattern));
        }
        return {};
    };
    TRY(add(scope.allow, compiled.m_allow));
    TRY(add(scope.deny, compiled.m_deny));
    return compiled;
}

bool HttpScope::allows(net::Url const& url) const
{
    auto matches = [&](UrlPattern const& pattern) { return pattern.matches(url); };
    return !std::ranges::any_of(m_deny, matches) && std::ranges::any_of(m_allow, matches);
}

bool http_scope_allows(CommandScope const& scope, net::Url const& url)
{
    // Compiling the patterns' regular expressions costs far more than matching,
    // and the grant's scopes never change: compile each distinct scope once.
    static std::mutex mutex;
    static std::map<std::pair<std::vector<ScopeEntry>, std::vector<ScopeEntry>>,
        std::shared_ptr<std::expected<HttpScope, std::string> const>>
        compiled_scopes;
    std::shared_ptr<std::expected<HttpScope, std::string> const> compiled;
    {
        std::lock_guard lock(mutex);
        // Compiling under the lock makes a second caller with the same scope wait for the first
        // result. Failures are stored too, so a scope that cannot be compiled refuses every URL
        // without being parsed again.
        auto& slot = compiled_scopes[{ scope.allow, scope.deny }];
        if (!slot)
            slot = std::make_shared<std::expected<HttpScope, std::string> const>(HttpScope::compile(scope));
        compiled = slot;
    }
    // Matching only reads the shared result, so it runs outside the lock.
    return compiled->has_value() && (*compiled)->allows(url);
}

bool opener_scope_allows(CommandScope const& scope, net::Url const& url)
{
    auto const href = url.href();
    auto matches = [&](ScopeEntry const& entry) { return glob_match(entry.url, href); };
    return !std::ranges::any_of(scope.deny, matches) && std::ranges::any_of(scope.allow, matches);
}

}
