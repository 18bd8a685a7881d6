/*
 * These cases exercise the host settings through build_hosts() and apply_test_override(), passing
 * the override as text, so neither the environment nor the process-wide hosts() is involved.
 * Policy and endpoint are checked both for the plain build values and after an override. The
 * expected origins are written out, so the tests need a build configured with exactly these hosts.
 */
#include "config/hosts/hosts.hpp"

#include <gtest/gtest.h>

#include <cstdio>

using namespace kelvora::config;

TEST(Hosts, BuildDefaults)
{
    auto const h = build_hosts();
    EXPECT_EQ(h.hub_api, "https://hub.kelvora.tech");
    EXPECT_EQ(h.sign_in, "https://id.kelvora.tech");
    EXPECT_EQ(h.updates, "https://updates.kelvora.tech");
    EXPECT_EQ(h.maker_site, "https://kelvora.tech");
    EXPECT_EQ(h.slicer_site, "https://slicer.kelvora.tech");
    EXPECT_EQ(h.web_fonts, "https://fonts.kelvora.tech");
    EXPECT_EQ(h.vendor_help, "https://wiki.bambulab.com");
    EXPECT_FALSE(h.extra_ca_file.has_value());
    EXPECT_EQ(updater_endpoint(h), "https://updates.kelvora.tech/KelvoraHub/stable/latest.json");
}

TEST(Hosts, ContentSecurityPolicy)
{
    EXPECT_EQ(content_security_policy(build_hosts()),
        "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost https://id.kelvora.tech "
        "https://hub.kelvora.tech http://*:7125 http://*:7200 http://*:1984 http://*:8080 ws://*:7125 "
        "ws://*:7200 "
        "ws://*:1984 ws://*:8080; img-src 'self' asset: http://asset.localhost data: blob: http: https:; "
        "media-src 'self' blob: data: http: https:; style-src 'self' 'unsafe-inline' "
        "https://fonts.kelvora.tech; "
        "font-src 'self' https://fonts.kelvora.tech");
}

TEST(Hosts, TestOverrideMovesHubSignInAndUpdatesOnly)
{
    // The override accepts a CA path only if a regular file is there; its contents are not read,
    // so an empty one will do.
    auto const ca = testing::TempDir() + "hosts_test_ca.pem";
    std::FILE* file = std::fopen(ca.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);

    // Origins are stored in canonical form: LOCALHOST becomes localhost, and :443 is dropped
    // because it is the default port of https.
    auto h = apply_test_override(build_hosts(),
        "hub=https://127.0.0.1:8443;id=http://LOCALHOST:9000;updates=https://127.0.0.1:443;ca=" + ca);
    ASSERT_TRUE(h.has_value()) << h.error();
    EXPECT_EQ(h->hub_api, "https://127.0.0.1:8443");
    EXPECT_EQ(h->sign_in, "http://localhost:9000");
    EXPECT_EQ(h->updates, "https://127.0.0.1");
    EXPECT_EQ(h->extra_ca_file, ca);
    EXPECT_EQ(h->maker_site, "https://kelvora.tech");
    EXPECT_EQ(h->web_fonts, "https://fonts.kelvora.tech");
    auto const csp = content_security_policy(*h);
    EXPECT_NE(csp.find("http://ipc.localhost http://localhost:9000 https://127.0.0.1:8443 http://*:7125"),
        std::string::npos);
    EXPECT_EQ(updater_endpoint(*h), "https://127.0.0.1/KelvoraHub/stable/latest.json");
}

TEST(Hosts, MalformedOverridesAreRefused)
{
    // Among the reasons for refusal are a missing `=`, an empty value, no scheme, a trailing
    // slash, a path, another scheme, a user name, a key outside the four, and an absent file.
    for (char const* text : { "hub", "hub=", "hub=hub.example", "hub=https://h.example/",
             "hub=https://h.example/x", "hub=ftp://h.example", "hub=https://u@h.example",
             "web=https://h.example", "ca=/no/such/file.pem" }) {
        auto h = apply_test_override(build_hosts(), text);
        ASSERT_FALSE(h.has_value()) << text;
        EXPECT_TRUE(h.error().starts_with("KELVORA_TEST_HOSTS: ")) << h.error();
    }
    // Empty text holds no items, so the build's hosts come back unchanged.
    EXPECT_TRUE(apply_test_override(build_hosts(), "").has_value());
}
