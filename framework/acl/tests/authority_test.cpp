/*
 * Checks how a capability becomes a grant and how an authority answers from it, using the
 * framework's own manifests. Every test builds the same authority, and the expected scope numbers
 * depend on the order of the references in its capability. The URL test takes its scopes from
 * `check` and hands them to the scope functions.
 */
#include "framework/acl/authority.hpp"
#include "framework/acl/framework_manifests.hpp"
#include "framework/acl/scope.hpp"

#include <gtest/gtest.h>

using namespace framework::acl;

namespace {

Authority make_authority()
{
    ManifestSet manifests;
    add_framework_manifests(manifests);
    Capability capability { { "main" }, {},
        {
            { "opener:allow-open-url",
                { { "https://site.example/**" }, { "https://hub.example/deleteaccount" } } },
            { "http:default", { { "https://hub.example/**" } }, { { "https://hub.example/private/**" } } },
            { "process:allow-restart" },
            { "opener:allow-default-urls" },
        } };
    // The grant must be resolved before `manifests` is moved into the authority; it holds its own
    // strings, not references to the manifests.
    auto grant = resolve_grant(manifests, capability);
    EXPECT_TRUE(grant.has_value()) << grant.error();
    return Authority(std::move(manifests), std::move(*grant));
}

}

TEST(Authority, AllowsGrantedKeysFromTheWindowAndLocalPagesOnly)
{
    auto const authority = make_authority();
    auto restart = authority.check("plugin:process|restart", "main", "main", true);
    ASSERT_TRUE(restart.has_value());
    // The outer value says the call is allowed; the inner one is empty because
    // `process:allow-restart` was granted without scope entries.
    EXPECT_FALSE(restart->has_value());

    EXPECT_EQ(authority.check("plugin:process|exit", "main", "main", true).error(),
        "Command plugin:process|exit not allowed by ACL");
    EXPECT_EQ(authority.check("plugin:process|restart", "other", "other", true).error(),
        "Command plugin:process|restart not allowed by ACL");
    EXPECT_EQ(authority.check("plugin:process|restart", "main", "main", false).error(),
        "Command plugin:process|restart not allowed by ACL");
}

TEST(Authority, NumbersScopesInGrantOrder)
{
    auto const authority = make_authority();
    auto const& grant = authority.grant();
    // `open_url` takes id 1 and the five commands of `http:default` take 2 to 6; `restart` has no
    // scope but still makes the seventh key below.
    EXPECT_EQ(grant.scopes.size(), 6u);
    EXPECT_EQ(grant.allowed.at("plugin:opener|open_url").front().scope_id, 1u);
    EXPECT_EQ(grant.allowed.at("plugin:http|fetch").front().scope_id, 2u);
    EXPECT_EQ(grant.allowed.at("plugin:http|fetch_cancel_body").front().scope_id, 6u);
    EXPECT_FALSE(grant.allowed.at("plugin:process|restart").front().scope_id.has_value());
    // allow-default-urls grants no command, so it adds neither a key nor a scope.
    EXPECT_EQ(grant.allowed.size(), 7u);

    auto scope = authority.check("plugin:http|fetch_send", "main", "main", true);
    ASSERT_TRUE(scope.has_value() && scope->has_value());
    EXPECT_EQ(**scope, grant.scopes.at(4));
}

TEST(Authority, ScopesJudgeUrls)
{
    auto const authority = make_authority();
    auto const http = **authority.check("plugin:http|fetch", "main", "main", true);
    auto url = [](char const* text) { return framework::net::parse_url(text).value(); };
    EXPECT_TRUE(http_scope_allows(http, url("https://hub.example/api/v1/devices?page=2")));
    EXPECT_FALSE(http_scope_allows(http, url("https://hub.example/private/key")));
    EXPECT_FALSE(http_scope_allows(http, url("https://other.example/")));

    auto const opener = **authority.check("plugin:opener|open_url", "main", "main", true);
    EXPECT_TRUE(opener_scope_allows(opener, url("https://hub.example/deleteaccount")));
    // The entry has no wildcard and the glob sees the whole serialised URL, so the added query is
    // enough to refuse it.
    EXPECT_FALSE(opener_scope_allows(opener, url("https://hub.example/deleteaccount?x")));
    // Parsing lowers the case of scheme and host and adds the root path `/`, which leaves `**` to
    // match the empty rest.
    EXPECT_TRUE(opener_scope_allows(opener, url("HTTPS://Site.Example")));
    // `opener:allow-default-urls` carries a `mailto:*` entry, but scope entries reach only the
    // commands of their own reference, and that one allows none.
    EXPECT_FALSE(opener_scope_allows(opener, url("mailto:a@site.example")));
}
