/*
 * Runs the VPN commands against a hub fake, a fake key ring and a fake backend. The fixture wires
 * these into one Services value; a case scripts the hub, runs commands to completion on the
 * runtime, then compares the result with the emitted events, the stored registration state, the
 * key copies and the requests the hub received. State carries over from one command to the next
 * within a case, so the order of the calls matters. The last case checks the shared helper
 * functions without the fixture.
 */
#include "plugins/vpn/commands/commands.hpp"
#include "plugins/vpn/commands/shared.hpp"
#include "plugins/vpn/keys/keys.hpp"
#include "plugins/vpn/keys/tests/fake_ring.hpp"

#include "testing/peers/hub/hub_fake.hpp"
#include "testing/peers/runtime.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

using namespace kelvora::vpn;
using config::VPNStatus;
using kelvora::testing::HubFake;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr char kToken[] = "header.payloadpart.signature";
constexpr kelvora::secret_store::Key kKey { 1 };

// A backend that puts in force the routes it is told to, or fails.
class FakeBackend final : public platform::VPNBackend {
public:
    std::mutex lock;
    std::vector<config::WgConfig> starts;
    bool running { false };
    // When set, every start fails with this text; the attempt is still recorded in starts, and
    // running stays as it was.
    std::optional<std::string> fail;
    // The routes it manages to add; none: all it was given.
    std::optional<std::vector<std::string>> applies;

    boost::asio::awaitable<platform::StartResult> start(config::WgConfig const& wg) override
    {
        std::scoped_lock guard(lock);
        starts.push_back(wg);
        if (fail)
            co_return std::unexpected(*fail);
        if (running)
            co_return std::optional<std::vector<std::string>>();
        running = true;
        auto given = commands::route_set({ wg.allowed_ips });
        auto routes = applies ? *applies : std::vector<std::string>(given.begin(), given.end());
        co_return std::optional(routes);
    }
    // Succeeds whether or not a tunnel was running.
    boost::asio::awaitable<std::expected<void, std::string>> stop() override
    {
        std::scoped_lock guard(lock);
        running = false;
        co_return std::expected<void, std::string>();
    }
    boost::asio::awaitable<std::expected<VPNStatus, std::string>> status() override
    {
        co_return VPNStatus { running ? VPNStatus::Kind::Connected : VPNStatus::Kind::Disconnected, {} };
    }
    boost::asio::awaitable<std::expected<config::RuntimeStatus, std::string>> runtime_status() override
    {
        co_return std::unexpected(std::string("Tunnel is not running"));
    }
    boost::asio::awaitable<bool> is_available() override { co_return true; }
};

// The status as the JSON text the events are compared with: a plain state becomes a quoted name
// such as "Connected", an error an object holding its message.
std::string name_of(VPNStatus const& status) { return nlohmann::ordered_json(status).dump(); }

// Gives each case its own hub, key ring and backend, and a folder that TearDown removes. The
// folder name holds only the process id, so cases in one process reuse the same path and depend on
// that removal to start unregistered.
class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        hub.post("/tokens", { { "token", kToken } });
        fs::create_directories(dir);
        services.manager = std::make_shared<registration::RegistrationManager>(dir);
        services.key_folder = dir / "keys";
        services.key_ring = ring;
        // Must use the same key as key_store(), or the tests could not open the key file that the
        // commands sealed.
        services.store
            = []() -> framework::Task<std::expected<kelvora::secret_store::SecretStore, std::string>> {
            co_return kelvora::secret_store::SecretStore(kKey);
        };
        services.hub.base = hub.hub();
        services.hub.ca_file = hub.ca();
        services.hub.timeout = std::chrono::seconds(30);
        services.backend = &backend;
        // Commands emit from the runtime, so the event list is guarded by the fixture's lock.
        services.emit = [this](VPNStatus const& status) {
            std::scoped_lock guard(lock);
            events.push_back(name_of(status));
        };
    }
    void TearDown() override { fs::remove_all(dir); }

    // The command takes the token by reference; run comes back only with the result, so the
    // parameter outlives the coroutine.
    framework::Result<VPNStatus> connect(std::optional<std::string> token = std::string(kToken))
    {
        return runtime.run(commands::vpn_quick_connect(services, token, false));
    }
    // Empties the list as it returns it, so each check sees only the events since the previous
    // call.
    std::vector<std::string> take_events()
    {
        std::scoped_lock guard(lock);
        return std::exchange(events, {});
    }
    // Built anew on each call over the commands' folder, key and ring, so it reads what they left
    // behind.
    keys::KeyStore key_store() const
    {
        return keys::KeyStore(dir / "keys", kelvora::secret_store::SecretStore(kKey), ring);
    }
    // Counts the registration requests the hub has received since the case began.
    std::size_t registrations() { return hub.requests("hub", "/register").size(); }
    config::RegistrationState state() const { return services.manager->get_state(); }

    // One hub per case: the devices, registrations and scripts of one case are
    // never seen by the next when the cases run in one process.
    HubFake hub;
    fs::path dir = fs::temp_directory_path() / ("vpn-commands-test-" + std::to_string(getpid()));
    std::shared_ptr<keys::testing::FakeRing> ring = std::make_shared<keys::testing::FakeRing>();
    FakeBackend backend;
    commands::Services services;
    std::mutex lock;
    std::vector<std::string> events;
    // Declared last and so destroyed first, while the backend, lock and events that its coroutines
    // use still exist.
    kelvora::testing::Runtime runtime;
};

std::vector<std::string> const kConnected { R"("Connecting")", R"("Connected")" };

}

TEST_F(Commands, FreshDeviceConnectsAndAConnectWhileRunningKeepsTheRoutes)
{
    hub.post("/vpn/config",
        { { "config",
            { { "server_public_key", "S" }, { "server_endpoint", "127.0.0.1:51820" },
                { "allowed_ips", { "10.99.0.0/24", "10.98.0.0/16" } }, { "mtu", 1400 } } } });
    backend.applies = std::vector<std::string> { "10.98.0.0/16", "192.168.0.0/16" };
    auto connected = connect();
    ASSERT_TRUE(connected) << connected.error();
    EXPECT_EQ(name_of(*connected), R"("Connected")");
    EXPECT_EQ(take_events(), kConnected);

    auto stored = state();
    EXPECT_TRUE(stored.is_registered);
    EXPECT_TRUE(stored.registered_at);
    EXPECT_EQ(stored.public_key, *key_store().get_public_key());
    EXPECT_EQ(stored.active_allowed_ips, std::vector<std::string> { "10.98.0.0/16" });
    ASSERT_EQ(backend.starts.size(), 1u);
    // The backend gets the routes in the hub's order, not sorted as in a route set.
    EXPECT_EQ(backend.starts[0].allowed_ips, "10.99.0.0/24, 10.98.0.0/16");
    EXPECT_EQ(backend.starts[0].mtu, 1400);
    EXPECT_EQ(backend.starts[0].address, stored.server_config->address);
    auto devices = hub.get("/vpn/devices");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]["public_key"], *stored.public_key);
    EXPECT_EQ(registrations(), 1u);

    // The backend is still running and returns no route list this time; the active routes stored
    // by the first connect must survive that.
    ASSERT_TRUE(connect());
    EXPECT_EQ(take_events(), kConnected);
    EXPECT_EQ(state().active_allowed_ips, std::vector<std::string> { "10.98.0.0/16" });
    EXPECT_EQ(registrations(), 1u) << "a registered device with matching keys does not register again";

    auto stopped = runtime.run(commands::vpn_stop(services));
    ASSERT_TRUE(stopped);
    EXPECT_EQ(take_events(), (std::vector<std::string> { R"("Disconnecting")", R"("Disconnected")" }));
}

TEST_F(Commands, TokensAreCheckedBeforeAnythingElse)
{
    struct Case {
        std::optional<std::string> token;
        char const* text;
    };
    // Cutting one byte off the 20-byte token leaves 19, one too short, though it still has two
    // dots. The last token is long enough with 21 bytes but has three dots, so each refusal tests
    // one rule.
    for (auto const& c : { Case { std::nullopt, "No access token available. Please log in first." },
             Case { std::string("aaaaaa.bbbbbb.cccccc").substr(1),
                 "Invalid access token format. Please log out and log in again." },
             Case { std::string("aaaa.bbbb.cccc.dddddd"),
                 "Invalid access token format. Please log out and log in again." } }) {
        auto refused = connect(c.token);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.text);
    }
    // A refused token must leave no trace: no event is sent and no key file is created.
    EXPECT_TRUE(take_events().empty());
    EXPECT_FALSE(fs::exists(dir / "keys" / ".wg_private_key"));
    EXPECT_EQ(
        runtime.run(commands::vpn_sync_config(services, std::nullopt)).error(), "No access token available");

    // Twenty bytes with two dots is the shortest token that is put to the hub.
    auto unknown = connect(std::string("aaaaaa.bbbbbb.cccccc"));
    ASSERT_FALSE(unknown);
    // This token passes the format check, so the refusal now comes from the hub.
    EXPECT_EQ(unknown.error(), "Auth required");
}

TEST_F(Commands, HubRefusalsAndReRegistration)
{
    hub.post("/vpn/key-mismatch", { { "on", true } });
    auto refused = connect();
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error(), R"(Network error: Server returned 409 Conflict: {"detail":"PUBLIC_KEY_MISMATCH"})");
    // Registration comes before the "Connecting" event, so a refusal there emits nothing.
    EXPECT_TRUE(take_events().empty());
    EXPECT_FALSE(state().is_registered);
    // The public key is stored even though the hub refused it; only the registration is absent.
    EXPECT_TRUE(state().public_key);
    hub.post("/vpn/key-mismatch", { { "on", false } });

    ASSERT_TRUE(connect());
    take_events();
    // The hub no longer serves the device: the connect registers it again.
    hub.post("/vpn/script",
        { { "route", "config" }, { "status", 404 }, { "body", R"({"detail":"Device not found"})" } });
    // Compared as a difference, because the earlier connect has already registered once.
    auto before = registrations();
    ASSERT_TRUE(connect());
    EXPECT_EQ(registrations(), before + 1);

    // A server error on the configuration request also leads to a new registration, not only a
    // 404. With the mismatch switched on, that registration fails too, and the error text names
    // the step.
    hub.post("/vpn/script", { { "route", "config" }, { "status", 500 }, { "body", "down" } });
    hub.post("/vpn/key-mismatch", { { "on", true } });
    auto failed = connect();
    hub.post("/vpn/key-mismatch", { { "on", false } });
    ASSERT_FALSE(failed);
    EXPECT_TRUE(
        failed.error().starts_with("Re-registration failed: Network error: Server returned 409 Conflict"))
        << failed.error();
}

TEST_F(Commands, ReplacedPrivateKeyIsRegeneratedAndBackendFailuresAreEvents)
{
    ASSERT_TRUE(connect());
    auto first = *state().public_key;
    // Replaces only the stored private key, so it no longer belongs to the public key in the
    // registration state.
    ASSERT_TRUE(key_store().store_private_key(keys::generate_keypair().private_key));
    backend.running = false;
    backend.fail = "Failed to create TUN device: busy";
    ::testing::internal::CaptureStderr();
    auto failed = connect();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[vpn] KEY MISMATCH — regenerating\n"),
        std::string::npos);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to create TUN device: busy");
    // The tunnel fails after the new key was registered, and that registration is kept: state and
    // hub agree on the new key.
    EXPECT_NE(*state().public_key, first);
    EXPECT_TRUE(state().is_registered);
    EXPECT_EQ(hub.get("/vpn/devices")[0]["public_key"], *state().public_key);
    auto events = take_events();
    ASSERT_FALSE(events.empty());
    // Only the last event is compared, since the list still holds those of the first, successful
    // connect.
    EXPECT_EQ(events.back(), R"({"Error":{"message":"Failed to create TUN device: busy"}})");
}

TEST_F(Commands, SyncStoresNewConfigurationsAndRegistersAgainWhenNeeded)
{
    // A device that was never registered gets false, and the hub is not asked for a configuration.
    EXPECT_EQ(runtime.run(commands::vpn_sync_config(services, std::string(kToken))), false);
    EXPECT_EQ(hub.requests("hub", "/api/v1/vpn/my-config").size(), 0u);
    // The hub knows the device by the MAC stored at its registration, not by the one detected now.
    auto stored = state();
    // Written before the first registration, so the connect must register with this address
    // instead of the detected one.
    stored.mac_address = "02:00:00:00:00:01";
    ASSERT_TRUE(services.manager->update_state(stored));
    ASSERT_TRUE(connect());

    EXPECT_EQ(runtime.run(commands::vpn_sync_config(services, std::string(kToken))), false);
    hub.post("/vpn/config",
        { { "config",
            { { "server_public_key", "other" }, { "server_endpoint", "127.0.0.1:1" },
                { "allowed_ips", { "10.99.0.0/24" } }, { "mtu", 1420 } } } });
    EXPECT_EQ(runtime.run(commands::vpn_sync_config(services, std::string(kToken))), false)
        << "endpoint and key alone are no reapply";
    // False means that no reapply is needed, not that nothing was stored: the new server key is
    // already in the state.
    EXPECT_EQ(state().server_config->server_pubkey, "other");
    hub.post("/vpn/config",
        { { "config",
            { { "server_public_key", "other" }, { "server_endpoint", "127.0.0.1:1" },
                { "allowed_ips", { "10.99.0.0/24", "10.7.0.0/16" } }, { "mtu", 1420 } } } });
    EXPECT_EQ(runtime.run(commands::vpn_sync_config(services, std::string(kToken))), true);

    // A sync that has to register again reports true, although no other configuration was posted
    // for it.
    hub.post("/vpn/script", { { "route", "config" }, { "status", 404 }, { "body", "{}" } });
    auto before = registrations();
    EXPECT_EQ(runtime.run(commands::vpn_sync_config(services, std::string(kToken))), true);
    EXPECT_EQ(registrations(), before + 1);
    EXPECT_EQ(hub.requests("hub", "/api/v1/vpn/my-config").back()["path"],
        "/api/v1/vpn/my-config?mac_address=02%3A00%3A00%3A00%3A00%3A01")
        << "the sync asked with another MAC than the stored one";
    EXPECT_EQ(hub.requests("hub", "/register").back()["json"]["mac_address"], "02:00:00:00:00:01");
}

TEST_F(Commands, KeyMaintenanceKeepsFilesKeyRingAndStateInStep)
{
    ASSERT_TRUE(connect());
    take_events();
    auto generated = runtime.run(commands::vpn_generate_keys(services));
    ASSERT_TRUE(generated);
    // State, key file and key ring must all hold the same new pair. The ring keeps the private
    // key, so its public half is derived for the comparison.
    EXPECT_EQ(state().public_key, *generated);
    EXPECT_TRUE(state().is_registered);
    EXPECT_EQ(*key_store().get_public_key(), *generated);
    EXPECT_EQ(keys::public_key_from_private(*ring->entry), *generated);

    auto recovered = runtime.run(commands::vpn_recover_keys(services));
    ASSERT_TRUE(recovered);
    EXPECT_EQ(state().public_key, *recovered);
    // Unlike generating keys, recovering them drops the registration and the server configuration,
    // while the new public key stays in the state.
    EXPECT_FALSE(state().is_registered);
    EXPECT_FALSE(state().server_config);

    ASSERT_TRUE(runtime.run(commands::vpn_force_reset(services)));
    // This covers all three commands since the last take_events: the key commands emit nothing,
    // and the reset sends a single event without "Disconnecting".
    EXPECT_EQ(take_events(), std::vector<std::string> { R"("Disconnected")" });
    EXPECT_EQ(state(), config::RegistrationState());
    EXPECT_FALSE(fs::exists(dir / "keys" / ".wg_private_key"));
    EXPECT_FALSE(ring->entry);
}

// A reset asked for while a connect waits for the hub wins: the connect
// cannot write its registration back afterwards.
TEST_F(Commands, ResetDuringAConnectIsNotUndone)
{
    json slow = { { "server_public_key", "S" }, { "server_endpoint", "127.0.0.1:51820" },
        { "client_ip", "10.99.0.9/24" } };
    // The held answer stops the connect in the middle of its work until the release below.
    hub.post("/vpn/script",
        { { "route", "config" }, { "status", 200 }, { "body", slow.dump() }, { "held", true } });
    // A named variable, because spawn returns while the coroutine still refers to the token; a
    // temporary would be gone by then.
    auto token = std::optional<std::string>(kToken);
    auto connecting = runtime.spawn(commands::vpn_quick_connect(services, token, false));
    // Once the hub has the request, the connect surely holds the transition lock. Without this
    // wait the reset could run first, and the case would prove nothing.
    auto asked = [&] { return !hub.requests("hub", "/api/v1/vpn/my-config").empty(); };
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !asked() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(asked());
    auto resetting = runtime.spawn(commands::vpn_force_reset(services)); // waits for the connect's turn
    hub.post("/vpn/release", { { "route", "config" } });
    // The waits are bounded, so a command that never gets its turn fails the check instead of
    // blocking in get().
    ASSERT_EQ(resetting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_TRUE(resetting.get());
    ASSERT_EQ(connecting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_TRUE(connecting.get());
    // "Connected" before "Disconnected" shows that the connect finished before the reset began, so
    // the empty state below is the reset's work.
    EXPECT_EQ(take_events(),
        (std::vector<std::string> { R"("Connecting")", R"("Connected")", R"("Disconnected")" }));
    EXPECT_EQ(state(), config::RegistrationState());
    EXPECT_FALSE(backend.running);
}

// Checks the helpers on plain values; only the host name and MAC address come from the machine
// running the test.
TEST(CommandHelpers, RoutesMacAndReapplyRules)
{
    using commands::route_set;
    EXPECT_EQ(
        route_set({ "10.0.0.0/24, 192.168.1.0/24" }), route_set({ " 192.168.1.0/24 ", "10.0.0.0/24 " }));
    EXPECT_TRUE(route_set({ " , ,, " }).empty());
    // With nothing applied the result is empty; the server's list is not used in its place.
    EXPECT_TRUE(commands::authorized_routes({ "10.0.0.0/24" }, {}).empty());
    EXPECT_EQ(commands::resolve_device_mac(std::string(), "AA"), "AA");
    EXPECT_EQ(commands::resolve_device_mac(std::string(commands::kNoMac), "AA"), "AA");
    EXPECT_EQ(commands::resolve_device_mac(std::string("BB"), "AA"), "BB");

    // Initialised by position, so the values must follow the field order of ServerConfig.
    config::ServerConfig base { "h:1", "k", { "10.1.0.0/16", "10.2.0.0/16" }, false, "10.0.0.2/24",
        std::nullopt, 1420 };
    EXPECT_TRUE(commands::config_requires_reapply(std::nullopt, base));
    auto same = base;
    same.server_endpoint = "other:2";
    same.server_pubkey = "other";
    same.dns = "1.1.1.1";
    // The same two routes, swapped and padded with spaces, form an equal set.
    same.allowed_ips = { " 10.2.0.0/16", "10.1.0.0/16 " };
    EXPECT_FALSE(commands::config_requires_reapply(base, same));
    auto more = base;
    more.allowed_ips.push_back("10.3.0.0/16");
    EXPECT_TRUE(commands::config_requires_reapply(base, more));
    auto mtu = base;
    mtu.mtu = 1280;
    EXPECT_TRUE(commands::config_requires_reapply(base, mtu));

    auto legacy = base;
    // The two routes of base are still listed here, yet the fallback route must replace them.
    legacy.legacy_route_fallback = true;
    EXPECT_EQ(commands::wg_config_from(legacy, false).allowed_ips, "100.64.0.0/24");
    auto mac = commands::get_mac_address();
    // Six pairs of digits and five colons make 17. kNoMac has that length too, so this holds on a
    // machine without a usable interface.
    EXPECT_EQ(mac.size(), 17u);
    EXPECT_FALSE(commands::get_hostname().empty());
}
