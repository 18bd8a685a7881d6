#include "acl/scope.h"

#include "acl/glob.h"
#include "acl/url.h"

#include <algorithm>

namespace framework::acl {

std::expected<HttpScope, std::string> HttpScope::compile(CommandScope const& scope)
{
    HttpScope compiled;
    auto add = [](std::vector<ScopeEntry> const& entries, std::vector<UrlPattern>& into) -> std::expected<void, std::string> {
        for (auto const& entry : entries) {
            auto pattern = UrlPattern::parse(entry.url);
            if (!pattern)
                return std::unexpected(pattern.error());
            into.push_back(std::move(*pattern));
        }
        return {};
    };
    if (auto added = add(scope.allow, compiled.m_allow); !added)
        return std::unexpected(added.error());
    if (auto added = add(scope.deny, compiled.m_deny); !added)
        return std::unexpected(added.error());
    return compiled;
}

bool HttpScope::allows(std::string_view url) const
{
    auto parsed = parse_url(url);
    if (!parsed)
        return false;
    auto matches = [&](UrlPattern const& pattern) { return pattern.matches(*parsed); };
    return !std::ranges::any_of(m_deny, matches) && std::ranges::any_of(m_allow, matches);
}

bool http_scope_allows(CommandScope const& scope, std::string_view url)
{
    auto compiled = HttpScope::compile(scope);
    return compiled && compiled->allows(url);
}

bool opener_scope_allows(CommandScope const& scope, std::string_view url)
{
    auto parsed = parse_url(url);
    if (!parsed)
        return false;
    auto const href = parsed->href();
    auto matches = [&](ScopeEntry const& entry) { return glob_match(entry.url, href); };
    return !std::ranges::any_of(scope.deny, matches) && std::ranges::any_of(scope.allow, matches);
}

}
