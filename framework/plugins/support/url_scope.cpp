/*
 * Converts the allow and deny lists of a scope separately through one filter, keeping the order of
 * the entries.
 */
#include "framework/plugins/support/url_scope.hpp"

namespace framework::support {

namespace {

    std::vector<acl::ScopeEntry> url_entries(std::vector<Json> const& entries)
    {
        std::vector<acl::ScopeEntry> urls;
        // The tests run left to right, so `url` is read only from an object that has it.
        for (auto const& entry : entries)
            if (entry.is_object() && entry.contains("url") && entry["url"].is_string())
                urls.push_back({ entry["url"].get<std::string>() });
        return urls;
    }

}

acl::CommandScope url_scope(CommandScope const& scope)
{
    return { url_entries(scope.allow), url_entries(scope.deny) };
}

}
