/*
 * Runs the hub client against a fake hub and checks both directions: what the client sent, read
 * back from the fake's request record, and what it made of the answer. The fixture wraps the two
 * coroutines so that a test can call them as plain functions, and `text` turns a result into one
 * comparable string. Tests steer the fake through its `/vpn/...` control routes just before the
 * call that should meet the prepared answer. The last test needs no hub and feeds parsed JSON
 * straight to `server_config_from`.
 */
#include "plugins/vpn/registration/hub.hpp"

#include "testing/peers/hub/hub_fake.hpp"
#include "testing/peers/runtime.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace kelvora::vpn;
using kelvora::testing::HubFake;
using nlohmann::json;

namespace {

constexpr char kKey[] = "hCzZ+3mYv1m0DqZl0pVJ4sW6fT1M8wq0o0u1yB3cZ3A=";
constexpr char kMac[] = "AA:BB:CC:00:11:22";

// One fake hub serves the whole suite, so its request record and switches outlive a single test: a
// test has to undo a switch it sets. The runtime is a plain member and therefore new for each
// test.
class HubClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_hub = new HubFake(); }
    static void TearDownTestSuite() { delete s_hub; }

    registration::HubSettings settings() const
    {
        registration::HubSettings hub;
        hub.base = s_hub->hub();
        hub.ca_file = s_hub->ca();
        hub.timeout = std::chrono::seconds(30);
        return hub;
    }
    config::VpnResult<config::ServerConfig> register_device(
        std::string const& mac, std::string token = "test-token")
    {
        auto hub = settings();
        return runtime.run(registration::register_device(hub, token, "pc-1", mac, kKey));
    }
    config::VpnResult<config::ServerConfig> refresh(std::string const& mac, std::string token = "test-token")
    {
        auto hub = settings();
        return runtime.run(registration::refresh_vpn_config(hub, token, mac));
    }
    // Gives "ok" for a success, so that one string comparison covers both outcomes and a failure
    // prints the actual error.
    static std::string text(config::VpnResult<config::ServerConfig> const& result)
    {
        return result ? "ok" : result.error().text();
    }

    static HubFake* s_hub;
    kelvora::testing::Runtime runtime;
};

HubFake* HubClient::s_hub = nullptr;

}

TEST_F(HubClient, RegistersThenFetchesWithTheHubHeaders)
{
    auto config = register_device(kMac);
    ASSERT_TRUE(config) << text(config);
    EXPECT_EQ(config->server_endpoint, "127.0.0.1:51820");
    EXPECT_EQ(config->allowed_ips, std::vector<std::string> { "10.99.0.0/24" });
    EXPECT_EQ(config->mtu, 1420);
    EXPECT_TRUE(config->address.ends_with("/24"));

    auto posts = s_hub->requests("hub", "/register");
    ASSERT_FALSE(posts.empty());
    // The newest record is taken because the fake is shared and may hold registrations of earlier
    // tests.
    auto const& post = posts.back();
    EXPECT_EQ(post["headers"]["authorization"], "Bearer test-token");
    EXPECT_EQ(post["headers"]["origin"], "KelvoraHub");
    EXPECT_EQ(post["headers"]["x-app-source"], "KelvoraHub");
    EXPECT_EQ(post["headers"]["content-type"], "application/json");
    EXPECT_TRUE(post["headers"]["user-agent"].get<std::string>().starts_with("KelvoraHub/0.1.0 ("));
    json body = post["json"];
    std::vector<std::string> keys;
    for (auto const& [key, value] : body.items())
        keys.push_back(key);
    EXPECT_EQ(body["device_type"], "desktop");
    EXPECT_EQ(body["os"], "linux");
    EXPECT_EQ(body["version"], "0.1.0");
    EXPECT_EQ(body["public_key"], kKey);
    // The MAC goes into the query percent-encoded.
    EXPECT_EQ(s_hub->requests("hub", "/api/v1/vpn/my-config").back()["path"],
        "/api/v1/vpn/my-config?mac_address=AA%3ABB%3ACC%3A00%3A11%3A22");
    // Reserved characters must not reach the query raw: an unescaped "&" would end the
    // `mac_address` value after "a". Here "&" becomes %26, "=" becomes %3D and the space %20.
    EXPECT_EQ(registration::config_url("https://h", "a&b=c d"),
        "https://h/api/v1/vpn/my-config?mac_address=a%26b%3Dc%20d");
}

TEST_F(HubClient, RefusalsKeepTheHubsStatusAndText)
{
    // The two requests word their failures differently: a refused configuration request carries
    // the "VPN config: " prefix and a refused registration does not. A wrong token gives the same
    // fixed text for both, without the status or body.
    EXPECT_EQ(text(refresh("00:00:00:00:00:01")),
        R"(Network error: VPN config: server returned 404 Not Found: {"detail":"Device not found"})");
    EXPECT_EQ(text(refresh(kMac, "wrong")), "Auth required");
    EXPECT_EQ(text(register_device(kMac, "wrong")), "Auth required");

    s_hub->post("/vpn/key-mismatch", { { "on", true } });
    EXPECT_EQ(text(register_device(kMac)),
        R"(Network error: Server returned 409 Conflict: {"detail":"PUBLIC_KEY_MISMATCH"})");
    // Switched off again because later registrations against the shared fake would otherwise meet
    // the 409 too.
    s_hub->post("/vpn/key-mismatch", { { "on", false } });

    s_hub->post("/vpn/script", { { "route", "register" }, { "status", 503 }, { "body", "busy" } });
    EXPECT_EQ(text(register_device(kMac)), "Network error: Server returned 503 Service Unavailable: busy");
}

TEST_F(HubClient, MalformedAndStalledAnswersAreNetworkErrors)
{
    // A plain registration has to succeed first, so that the failures below can be put down to the
    // prepared answers.
    ASSERT_EQ(text(register_device(kMac)), "ok");
    s_hub->post(
        "/vpn/script", { { "route", "register" }, { "status", 200 }, { "body", R"({"device_id":42})" } });
    EXPECT_TRUE(text(register_device(kMac)).starts_with("Network error: Invalid response: "));
    // The same member twice is refused even though both values are equal; the JSON library's
    // default parsing would accept it and keep one of them.
    s_hub->post("/vpn/script",
        { { "route", "register" }, { "status", 200 }, { "body", R"({"success":true,"success":false})" } });
    EXPECT_TRUE(text(register_device(kMac)).starts_with("Network error: Invalid response: "));
    // A false `success` is still a well-formed answer: the client goes on to fetch the
    // configuration and the call succeeds. Only the shape of the registration answer decides here,
    // not this value.
    s_hub->post(
        "/vpn/script", { { "route", "register" }, { "status", 200 }, { "body", R"({"success":false})" } });
    EXPECT_EQ(text(register_device(kMac)), "ok");

    // An empty body is not JSON and fails in parsing. The array "[1]" parses but has no members,
    // so it fails later, at the first required member.
    s_hub->post("/vpn/script", { { "route", "config" }, { "status", 200 }, { "body", "" } });
    EXPECT_TRUE(text(refresh(kMac)).starts_with("Network error: Invalid VPN config response: "));
    s_hub->post("/vpn/script", { { "route", "config" }, { "status", 200 }, { "body", "[1]" } });
    EXPECT_EQ(text(refresh(kMac)), "Network error: Missing server_public_key in config");

    // The answer is held back while the client waits with a limit of one second instead of the
    // fixture's thirty. The release afterwards lets go of the held answer, so that it does not
    // linger in the shared fake.
    s_hub->post(
        "/vpn/script", { { "route", "config" }, { "status", 200 }, { "body", "{}" }, { "held", true } });
    auto impatient = settings();
    impatient.timeout = std::chrono::seconds(1);
    auto stalled = runtime.run(registration::refresh_vpn_config(impatient, "test-token", kMac));
    ASSERT_FALSE(stalled);
    EXPECT_TRUE(stalled.error().text().starts_with("Network error: ")) << stalled.error().text();
    s_hub->post("/vpn/release", { { "route", "config" } });

    auto closed = settings();
    // Port 1 on loopback stands for a hub that cannot be reached; the connection failure must come
    // back as an error value, not as an exception.
    closed.base = "https://127.0.0.1:1";
    auto unreachable = runtime.run(registration::refresh_vpn_config(closed, "t", kMac));
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(unreachable.error().text().starts_with("Network error: "));
}

// Checks the conversion of an answer without any network. Optional members of a wrong type fall
// back to a default, while a required member that is absent or of a wrong type is an error naming
// it.
TEST(HubConfigAnswer, ReadsRoutesMtuAndRequiredMembers)
{
    json base
        = { { "server_public_key", "k" }, { "server_endpoint", "h:1" }, { "client_ip", "100.64.0.7/32" } };
    struct Case {
        json extra;
        std::vector<std::string> routes;
        bool fallback;
        std::uint16_t mtu;
    };
    // In order: the number 5 is dropped from the route list; a single string stays one route, not
    // split at its comma, and MTU 500 is below 576; a missing list asks for the fallback, and
    // 70000 is above 65535; null counts as missing, and the text "1420" is not a number; an empty
    // list is a deliberate "no routes" without fallback, and 1420.0 is not an integer; a list of
    // the wrong type gives no routes and no fallback, and -1 is out of range.
    std::vector<Case> const cases {
        { { { "allowed_ips", { "10.8.0.0/24", 5, "100.64.0.0/10" } }, { "mtu", 1420 } },
            { "10.8.0.0/24", "100.64.0.0/10" }, false, 1420 },
        { { { "allowed_ips", "10.8.0.0/24,100.64.0.0/10" }, { "mtu", 500 } }, { "10.8.0.0/24,100.64.0.0/10" },
            false, 1280 },
        { { { "mtu", 70000 } }, {}, true, 1280 },
        { { { "allowed_ips", nullptr }, { "mtu", "1420" } }, {}, true, 1280 },
        { { { "allowed_ips", json::array() }, { "mtu", 1420.0 } }, {}, false, 1280 },
        { { { "allowed_ips", 7 }, { "mtu", -1 } }, {}, false, 1280 },
    };
    for (auto const& c : cases) {
        auto answer = base;
        // Lays the case's members over the three required ones, so a case names only what it
        // varies.
        answer.update(c.extra);
        auto config = registration::server_config_from(answer);
        ASSERT_TRUE(config) << answer.dump();
        EXPECT_EQ(config->allowed_ips, c.routes) << answer.dump();
        EXPECT_EQ(config->legacy_route_fallback, c.fallback) << answer.dump();
        EXPECT_EQ(config->mtu, c.mtu) << answer.dump();
        EXPECT_EQ(config->address, "100.64.0.7/32");
    }
    auto numeric = base;
    // A number in place of the text is reported as missing, not converted to "7".
    numeric["client_ip"] = 7;
    EXPECT_EQ(registration::server_config_from(numeric).error().text(),
        "Network error: Missing client_ip in config");
    EXPECT_EQ(registration::server_config_from(json("text")).error().text(),
        "Network error: Missing server_public_key in config");
    auto no_endpoint = base;
    no_endpoint.erase("server_endpoint");
    EXPECT_EQ(registration::server_config_from(no_endpoint).error().text(),
        "Network error: Missing server_endpoint in config");
}
