// The whole connect against the hub fake and a wireguard-go server in a
// network namespace: the server learns the device's key only through the
// hub's registration, so the ping proves the registration took effect.
#include "plugins/vpn/commands/commands.hpp"
#include "plugins/vpn/keys/keys.hpp"
#include "plugins/vpn/platform/linux/linux_backend.hpp"
#include "testing/netns/netns_lab.hpp"

#include "testing/peers/hub/hub_fake.hpp"
#include "testing/peers/runtime.hpp"

#include <gtest/gtest.h>

#include <keyutils.h>
#include <unistd.h>

#include <mutex>

using namespace kelvora::vpn;
using namespace kelvora::vpn::netns_testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr char kToken[] = "header.payloadpart.signature";
constexpr kelvora::secret_store::Key kKey { 1 };
constexpr std::uint16_t kServerPort = 51871;

// Runs the Linux backend's operations with the calling thread inside `ns`
// (they never suspend, so the thread stays there throughout).
class BackendInNamespace final : public platform::VPNBackend {
public:
    BackendInNamespace(std::string ns, platform::VPNBackend& inner)
        : m_ns(std::move(ns))
        , m_inner(inner)
    {
    }
    boost::asio::awaitable<platform::StartResult> start(config::WgConfig const& wg) override
    {
        EnterNetns inside(m_ns);
        co_return co_await m_inner.start(wg);
    }
    boost::asio::awaitable<std::expected<void, std::string>> stop() override
    {
        EnterNetns inside(m_ns);
        co_return co_await m_inner.stop();
    }
    boost::asio::awaitable<std::expected<config::VPNStatus, std::string>> status() override
    {
        return m_inner.status();
    }
    boost::asio::awaitable<std::expected<config::RuntimeStatus, std::string>> runtime_status() override
    {
        return m_inner.runtime_status();
    }
    boost::asio::awaitable<bool> is_available() override { return m_inner.is_available(); }

private:
    std::string m_ns;
    platform::VPNBackend& m_inner;
};

// The key ring entry of this test process: stored keys are also linked into
// the user's persistent key ring, which every process of the user sees, so
// each process keeps its key under a name of its own.
std::string const kRingService = "tech.kelvora.hub.vpn.test-" + std::to_string(::getpid());

// The key-ring copy as the `keyctl` tool sees it in this session.
std::string keyctl_secret()
{
    auto found = run({ "keyctl", "search", "@s", "user", "wireguard_private_key@" + kRingService });
    if (found.status != 0)
        return {};
    auto id = found.output.substr(0, found.output.find('\n'));
    return run({ "keyctl", "pipe", id }).output;
}

// The server in namespace a, the device in b; the hub fake adds the keys it
// registers to the server.
class ConnectInterop : public ::testing::Test {
protected:
    // A session key ring of the tests' own, joined before any runtime thread
    // starts (threads keep the ring they started with).
    static void SetUpTestSuite()
    {
        if (!lab_unavailable()) {
            ASSERT_GE(keyctl_join_session_keyring(nullptr), 0);
        }
    }
    void SetUp() override
    {
        if (auto why = lab_unavailable())
            GTEST_SKIP() << *why;
        lab.emplace();
        server_keys = make_keypair();
        auto placeholder = make_keypair();
        WgPeerSettings server_settings {
            .ns = lab->a(),
            .interface = lab->unique("kvh"),
            .private_key = server_keys.private_key,
            .listen_port = kServerPort,
            .address = "10.99.0.1/24",
            .mtu = 1420,
            .peer_public_key = placeholder.public_key,
            .peer_allowed_ips = "10.99.0.250/32",
            .peer_endpoint = std::nullopt,
        };
        server.emplace(*lab, server_settings);
        hub.emplace();
        hub->post("/tokens", { { "token", kToken } });
        hub->post("/vpn/wg", { { "ns", lab->a() }, { "iface", server_settings.interface } });
        serve({ { "allowed_ips", { "10.99.0.0/24", "10.98.0.0/24" } }, { "mtu", 1420 } });

        fs::create_directories(dir);
        services.manager = std::make_shared<registration::RegistrationManager>(dir);
        services.key_folder = dir / "keys";
        services.key_ring = keys::kernel_key_ring(kRingService, "wireguard_private_key");
        services.hub.base = hub->hub();
        services.hub.ca_file = hub->ca();
        services.store
            = []() -> framework::Task<std::expected<kelvora::secret_store::SecretStore, std::string>> {
            co_return kelvora::secret_store::SecretStore(kKey);
        };
        key_store.emplace(dir / "keys", kelvora::secret_store::SecretStore(kKey), services.key_ring);
        linux_backend.emplace([this] {
            return std::expected<std::optional<std::string>, std::string>(key_store->load_private_key());
        });
        backend.emplace(lab->b(), *linux_backend);
        services.backend = &*backend;
        services.emit = [this](config::VPNStatus const& status) {
            std::scoped_lock guard(lock);
            events.push_back(nlohmann::ordered_json(status).dump());
        };
    }
    void TearDown() override
    {
        if (lab)
            runtime.run(commands::vpn_force_reset(services));
        fs::remove_all(dir);
    }

    // The hub's configuration answer: the server and `shape` (routes, MTU).
    void serve(nlohmann::json shape)
    {
        shape["server_public_key"] = server_keys.public_key;
        shape["server_endpoint"] = std::string(kVethA) + ":" + std::to_string(kServerPort);
        hub->post("/vpn/config", { { "config", shape } });
    }
    RunResult in_device(std::vector<std::string> argv) { return lab->exec(lab->b(), std::move(argv)); }

    std::optional<NetnsPair> lab;
    KeyPair server_keys;
    std::optional<WireguardGo> server;
    std::optional<kelvora::testing::HubFake> hub;
    fs::path dir = fs::temp_directory_path() / ("vpn-connect-interop-" + std::to_string(getpid()));
    commands::Services services;
    std::optional<keys::KeyStore> key_store;
    std::optional<platform::linux::LinuxVPNBackend> linux_backend;
    std::optional<BackendInNamespace> backend;
    std::mutex lock;
    std::vector<std::string> events;
    kelvora::testing::Runtime runtime;
};

}

TEST_F(ConnectInterop, FreshDeviceReachesTheServerAndStopRemovesTheInterface)
{
    EXPECT_FALSE(lab->answers_at_once(lab->b(), "10.99.0.1")) << "no tunnel yet";
    auto token = std::optional<std::string>(kToken);
    auto connected = runtime.run(commands::vpn_quick_connect(services, token, false));
    ASSERT_TRUE(connected) << connected.error();
    EXPECT_EQ(events, (std::vector<std::string> { R"("Connecting")", R"("Connected")" }));
    EXPECT_TRUE(lab->reaches(lab->b(), "10.99.0.1"));

    auto state = services.manager->get_state();
    EXPECT_TRUE(state.is_registered);
    EXPECT_EQ(state.active_allowed_ips, std::vector<std::string> { "10.98.0.0/24" });
    auto private_key = key_store->load_private_key();
    ASSERT_TRUE(private_key);
    EXPECT_EQ(keyctl_secret(), *private_key);
    EXPECT_EQ(*keys::public_key_from_private(*private_key), *state.public_key);
    EXPECT_NE(server->show("allowed-ips").size(), 0u);

    auto stopped = runtime.run(commands::vpn_stop(services));
    ASSERT_TRUE(stopped);
    EXPECT_NE(in_device({ "ip", "link", "show", "kelvora0" }).status, 0);
    EXPECT_EQ(in_device({ "ip", "route", "show" }).output.find("10.98.0.0/24"), std::string::npos);

    // New keys without a new registration: the server no longer knows the device.
    ASSERT_TRUE(runtime.run(commands::vpn_recover_keys(services)));
    EXPECT_EQ(keyctl_secret(), *key_store->load_private_key());
    ASSERT_TRUE(runtime.run(commands::vpn_quick_connect(services, token, false)));
    EXPECT_TRUE(lab->reaches(lab->b(), "10.99.0.1")) << "the connect registered the new key";
    EXPECT_EQ(hub->get("/vpn/devices")[0]["public_key"], *services.manager->get_state().public_key);
    ASSERT_TRUE(runtime.run(commands::vpn_stop(services)));

    // New keys under the same registration: file and key ring change together,
    // the hub learns the key from the next sync that has to register again.
    auto generated = runtime.run(commands::vpn_generate_keys(services));
    ASSERT_TRUE(generated) << generated.error();
    EXPECT_EQ(keyctl_secret(), *key_store->load_private_key());
    EXPECT_EQ(*keys::public_key_from_private(keyctl_secret()), *generated);
    EXPECT_TRUE(services.manager->get_state().is_registered);
    EXPECT_NE(hub->get("/vpn/devices")[0]["public_key"], *generated);
    hub->post("/vpn/script", { { "route", "config" }, { "status", 404 }, { "body", "{}" } });
    auto synced = runtime.run(commands::vpn_sync_config(services, token));
    ASSERT_TRUE(synced) << synced.error();
    EXPECT_TRUE(*synced);
    EXPECT_EQ(hub->get("/vpn/devices")[0]["public_key"], *generated);
    EXPECT_EQ(*keys::public_key_from_private(keyctl_secret()), *generated);
    EXPECT_EQ(*services.manager->get_state().public_key, *generated);
    ASSERT_TRUE(runtime.run(commands::vpn_quick_connect(services, token, false)));
    EXPECT_TRUE(lab->reaches(lab->b(), "10.99.0.1")) << "the sync registered the generated key";

    ASSERT_TRUE(runtime.run(commands::vpn_force_reset(services)));
    EXPECT_EQ(keyctl_secret(), "");
    EXPECT_FALSE(fs::exists(dir / "keys" / ".wg_private_key"));
    EXPECT_NE(in_device({ "ip", "link", "show", "kelvora0" }).status, 0);
}

// The routes and MTU of the hub's answer as the kernel ends up with them:
// routes as an array or as text, none (the fallback route), MTUs in and out
// of range or of the wrong type.
TEST_F(ConnectInterop, RouteAndMtuShapesFromTheHubReachTheInterface)
{
    struct Case {
        nlohmann::json shape;
        std::vector<std::string> routes;
        char const* mtu;
    };
    std::vector<Case> const cases {
        { { { "allowed_ips", "10.99.0.0/24, 10.97.0.0/24" }, { "mtu", 1380 } }, { "10.97.0.0/24" },
            "mtu 1380" },
        { { { "mtu", 70000 } }, { "100.64.0.0/24" }, "mtu 1280" },
        { { { "allowed_ips", nullptr }, { "mtu", 1420 } }, { "100.64.0.0/24" }, "mtu 1420" },
        { { { "allowed_ips", { "10.96.0.0/24" } }, { "mtu", "1420" } }, { "10.96.0.0/24" }, "mtu 1280" },
    };
    auto token = std::optional<std::string>(kToken);
    for (auto const& c : cases) {
        serve(c.shape);
        auto connected = runtime.run(commands::vpn_quick_connect(services, token, false));
        ASSERT_TRUE(connected) << c.shape.dump() << ": " << connected.error();
        EXPECT_NE(in_device({ "ip", "link", "show", "kelvora0" }).output.find(c.mtu), std::string::npos)
            << c.shape.dump();
        auto routes = in_device({ "ip", "route", "show", "dev", "kelvora0" }).output;
        for (auto const& route : c.routes)
            EXPECT_NE(routes.find(route), std::string::npos) << c.shape.dump() << ": " << routes;
        EXPECT_TRUE(lab->reaches(lab->b(), "10.99.0.1")) << c.shape.dump();
        ASSERT_TRUE(runtime.run(commands::vpn_stop(services)));
    }
}
