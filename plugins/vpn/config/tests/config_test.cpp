/*
 * Pins the exact JSON text and the reading rules of the VPN configuration types. Values built in
 * memory are serialized and compared with literal text, while raw documents go through
 * read_registration_state and are either checked field by field or expected to be refused. The
 * tests share no state, so they can run in any order.
 */
#include "plugins/vpn/config/config.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace kelvora::vpn::config;
using Ordered = nlohmann::ordered_json;

TEST(VpnConfig, DefaultStateFileForm)
{
    EXPECT_EQ(to_pretty_json(RegistrationState()),
        "{\n  \"active_allowed_ips\": [],\n  \"is_registered\": false,\n  \"registered_at\": null,\n  "
        "\"pc_name\": null,\n"
        "  \"mac_address\": null,\n  \"public_key\": null,\n  \"server_config\": null\n}");
    // ordered_json keeps insertion order, so a changed key order fails here just as a changed
    // value does.
    EXPECT_EQ(Ordered(RegistrationState()).dump(),
        R"({"active_allowed_ips":[],"is_registered":false,"registered_at":null,"pc_name":null,"mac_address":null,"public_key":null,"server_config":null})");
}

TEST(VpnConfig, ReadsStatesByTheRules)
{
    auto minimal = read_registration_state(R"({"is_registered":false})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(*minimal, RegistrationState());

    // Blanks around the object and the unknown member "later" are accepted. The server_config
    // leaves out mtu, dns and legacy_route_fallback, so the checks below see their defaults.
    auto full = read_registration_state(R"( {"is_registered":true,"private_key":"secret","later":{"x":[1]},
        "server_config":{"server_endpoint":"h:1","server_pubkey":"k","allowed_ips":["10.0.0.0/8"],"address":"10.0.0.2/24"}} )");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->private_key, "secret");
    ASSERT_TRUE(full->server_config);
    EXPECT_EQ(full->server_config->mtu, 1280);
    EXPECT_FALSE(full->server_config->dns);
    EXPECT_FALSE(full->server_config->legacy_route_fallback);
    // The private key is read from a document but must not come back out when the state is
    // written.
    EXPECT_EQ(to_pretty_json(*full).find("private_key"), std::string::npos);

    // In order: empty text, missing is_registered, wrong type, trailing text, duplicate key,
    // missing allowed_ips, an mtu of 70000 (more than 16 bits hold), and an array instead of an
    // object.
    for (auto const* bad :
        { "", "{}", R"({"is_registered":"yes"})", R"({"is_registered":false} x)",
            R"({"is_registered":false,"is_registered":true})",
            R"({"is_registered":true,"server_config":{"server_endpoint":"h:1","server_pubkey":"k","address":"a"}})",
            R"({"is_registered":true,"server_config":{"server_endpoint":"h:1","server_pubkey":"k","allowed_ips":[],"address":"a","mtu":70000}})",
            "[]" })
        EXPECT_FALSE(read_registration_state(bad)) << bad;
}

TEST(VpnConfig, StatusAndErrorForms)
{
    EXPECT_EQ(Ordered(VPNStatus { VPNStatus::Kind::Error, "x" }).dump(), R"({"Error":{"message":"x"}})");
    EXPECT_EQ(Ordered(VPNStatus { VPNStatus::Kind::Connected, {} }).dump(), R"("Connected")");
    // An absent last field drops "raw" altogether, leaving five members, whereas KeySyncStatus
    // below writes its absent keys as null.
    auto runtime = Ordered(RuntimeStatus { "kelvora0", 3, 1, 2, "h:1", std::nullopt });
    EXPECT_EQ(runtime.size(), 5u);
    EXPECT_FALSE(runtime.contains("raw"));
    EXPECT_EQ(Ordered(KeySyncStatus()).dump(), R"({"in_sync":false,"local_key":null,"server_key":null})");
    EXPECT_EQ(VpnError::network("timeout").text(), "Network error: timeout");
    EXPECT_EQ(VpnError::connection_failed("Failed to write state: x").text(),
        "Connection failed: Failed to write state: x");
    EXPECT_EQ(VpnError::auth_required().text(), "Auth required");
}
