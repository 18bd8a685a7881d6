/*
 * Runs the Bambu commands against a broker, a simulated printer and a discovery port on the local
 * machine, and checks which paths connect_send refuses. The fixture builds managers that share one
 * data folder, so a second manager finds what the first one saved. The steps of the first test
 * build on each other: each expects the registry rows and sessions that the steps before it left,
 * so they cannot be reordered freely.
 */
#include "src/bambu/bambu.hpp"

#include "testing/peers/bambu/loopback.hpp"
#include "testing/peers/bambu/mosquitto.hpp"
#include "testing/peers/bambu/printer.hpp"

#include "src/bambu/tests/wait.hpp"

#include "framework/core/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <thread>

using namespace kelvora::bambu;
using namespace std::chrono_literals;
using bambu_tests::wait;
using framework::Json;
namespace kb = kelvora_bambu;

namespace {

// Also the common name of the broker's certificate, so a different serial at this host must come
// out as a mismatch.
constexpr char const* serial = "01P00A123456789";
// Eight characters, like the wrong code "87654321" used below: that one passes the form check and
// fails only at the broker, while "short" is refused for its form.
constexpr char const* code = "12345678";

// Member order matters: the root signs the leaf, and the broker takes the leaf. Tests declare the
// fixture first, so their managers are destroyed before it.
struct Fixture {
    // The process id keeps test runs at the same time out of each other's folder.
    std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("bambu-commands-" + std::to_string(getpid()));
    pki::Issued root = pki::issue({ .cn = "Test Root", .ca = true });
    pki::Issued leaf = pki::issue({ .cn = serial, .version = 1 }, &root);
    test_broker::Broker broker { { &leaf }, "bblp", code };
    std::uint16_t port = loopback::free_port(SOCK_DGRAM);
    // The events and their lock are shared pointers because the state callback copies them and may
    // outlive the fixture.
    std::shared_ptr<std::vector<Json>> events = std::make_shared<std::vector<Json>>();
    std::shared_ptr<std::mutex> events_lock = std::make_shared<std::mutex>();

    Fixture() { std::filesystem::create_directories(folder); }
    ~Fixture() { std::filesystem::remove_all(folder); }

    // Each call gives a new manager with its own registry object over the same folder, which is
    // how the test plays a restart.
    std::shared_ptr<Manager> manager()
    {
        kb::bambu::tls::Roots roots { root.der() };
        auto spawner = [roots](kb::bambu::BambuTarget target) -> Manager::Driver {
            return kb::bambu::BambuDriver::spawn(
                std::move(target), { .roots = roots, .first_delay = 200ms, .longest_delay = 1s });
        };
        auto prober = [roots](std::string host) {
            return kb::bambu::probe::probe(std::move(host), kb::bambu::probe::kTimeout, roots);
        };
        // The key is the same for each manager; with a fresh one, the second manager could not
        // open the registry sealed by the first.
        auto store = []() -> framework::Task<std::expected<kelvora::secret_store::SecretStore, std::string>> {
            co_return kelvora::secret_store::SecretStore(kelvora::secret_store::Key { 1 });
        };
        // The callback may come from a session's task while the test reads, so both sides take the
        // lock.
        auto on_state = [events = events, lock = events_lock](StateEvent const& event) {
            std::scoped_lock guard(*lock);
            events->push_back(Json(to_json(event)));
        };
        return std::make_shared<Manager>(
            std::make_shared<Registry>(folder), on_state, spawner, prober, store);
    }
    // The publish callback does nothing with the list; the test hands its own lists to
    // Manager::presence, so it decides when an address changes.
    std::shared_ptr<HubDiscovery> hub()
    {
        auto publish
            = std::make_shared<std::function<void(std::vector<kb::bambu::discovery::SeenDto>)>>([](auto) {});
        return std::make_shared<HubDiscovery>(
            kb::bambu::discovery::Options { .port = port, .clock = kb::bambu::discovery::Clock::system() },
            publish, nullptr);
    }
};

}

// Takes one printer through its life: unseen, added for sending, raised to control, restored by a
// second manager, moved to another address and removed.
TEST(BambuCommands, DiscoverAddControlCommandAndRemove)
{
    Fixture fixture;
    auto manager = fixture.manager();
    auto hub = fixture.hub();
    EXPECT_EQ(wait(bambu_add_send(manager, hub, serial, std::nullopt)).error(),
        "not_seen"); // first command: listener only starting
    // The printer announces itself again and again, as a real one does: the
    // listener may not be up for the first datagrams.
    Json devices;
    // Ends at the first device found or after 60 s. In the second case the size check below stops
    // the test before devices[0] is read.
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         devices.empty() && std::chrono::steady_clock::now() < deadline;) {
        // The serial is announced in lower case and expected in upper case below, so this covers
        // its normalisation too.
        loopback::send_datagram(fixture.port, loopback::announcement("01p00a123456789", "192.168.50.7"));
        std::this_thread::sleep_for(20ms);
        devices = wait(bambu_discover(manager, hub)).value()["devices"];
    }
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]["serial"], serial);
    EXPECT_EQ(devices[0]["host"], "192.168.50.7");

    auto sent = wait(bambu_add_send(manager, hub, serial, "Shop P1S")).value();
    EXPECT_EQ(sent["level"], "send");
    EXPECT_EQ(wait(bambu_add_send(manager, hub, serial, std::nullopt)).error(), "duplicate");

    // Four refusals in turn: code form, host form, another serial, wrong code. None may touch the
    // send row: had one raised it to control, the good call further down would report "duplicate".
    EXPECT_EQ(
        wait(bambu_add_control(manager, hub, fixture.broker.host(), serial, std::nullopt, "short")).error(),
        "invalid_code");
    EXPECT_EQ(wait(bambu_add_control(manager, hub, "bad host!", serial, std::nullopt, code)).error(),
        "invalid_host");
    EXPECT_EQ(
        wait(bambu_add_control(manager, hub, fixture.broker.host(), "01P00A000000000", std::nullopt, code))
            .error(),
        "serial_mismatch");
    EXPECT_EQ(wait(bambu_add_control(manager, hub, fixture.broker.host(), serial, std::nullopt, "87654321"))
                  .error(),
        "auth_failed");

    // Needs neither an access code nor the simulator, which has not started yet.
    auto probed = wait(bambu_probe(manager, hub, fixture.broker.host())).value();
    EXPECT_EQ(probed["modelName"], "P1S");

    // Starts before the good add because that waits for a first usable report, and stays until the
    // test ends, as later commands need a printer that answers.
    test_printer::Simulator printer(fixture.broker.host(), serial, code, { fixture.root.der() });
    auto added = wait(bambu_add_control(manager, hub, fixture.broker.host(), serial, std::nullopt, code));
    ASSERT_TRUE(added) << added.error();
    // The send row was raised in place: same id, and the name from the first add survives although
    // none was passed this time.
    EXPECT_EQ((*added)["id"], sent["id"]);
    EXPECT_EQ((*added)["name"], "Shop P1S");
    EXPECT_EQ((*added)["level"], "control");
    EXPECT_EQ(
        wait(bambu_add_control(manager, hub, fixture.broker.host(), serial, std::nullopt, code)).error(),
        "duplicate");

    // No waiting is needed, since the add succeeded only after a usable report.
    auto states = wait(bambu_states(manager, hub)).value();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0]["state"]["connection"], "online");
    {
        std::scoped_lock guard(*fixture.events_lock);
        EXPECT_FALSE(fixture.events->empty());
    }
    // Success is a null value; a command the printer refuses is an error that carries the reason.
    EXPECT_EQ(wait(bambu_command(manager, hub, "bambu:" + std::string(serial), "pause")).value(), nullptr);
    EXPECT_EQ(
        wait(bambu_command(manager, hub, "bambu:" + std::string(serial), "cancel")).error(), "rejected:busy");
    EXPECT_FALSE(wait(bambu_command(manager, hub, "bambu:" + std::string(serial), "explode")));
    // A code that fails verification must leave the running session alone, which the resume after
    // it shows.
    EXPECT_EQ(wait(bambu_update_code(manager, hub, sent["id"], "87654321")).error(), "auth_failed");
    EXPECT_EQ(wait(bambu_command(manager, hub, "bambu:" + std::string(serial), "resume")).value(),
        nullptr); // old session kept

    // A restart restores the control printer from the registry.
    auto restarted = fixture.manager();
    // The manager is a parameter, not a capture, because a coroutine frame keeps its own copy of
    // parameters, while captures stay in the lambda object.
    EXPECT_TRUE(wait([](std::shared_ptr<Manager> m) -> framework::Task<framework::Result<Json>> {
        auto restored = co_await m->restore();
        if (!restored)
            co_return std::unexpected(restored.error());
        co_return Json(nullptr);
    }(restarted)));
    EXPECT_EQ(wait(bambu_states(restarted, hub)).value().size(), 1u);
    // The second manager stops before the address changes, so that only one works on the file from
    // here; the registry lock does not reach across two registry objects.
    wait(restarted->shutdown());

    // The printer announces another address: its row and session follow it;
    // an offline record is never used.
    auto seen = [](std::string host, bool online) {
        // Only the host and the online flag vary between calls, so a changed row can come from
        // nothing else.
        return kb::bambu::discovery::SeenDto { .serial = serial,
            .model_code = "C12",
            .model_name = "P1S",
            .device_name = std::nullopt,
            .host = std::move(host),
            .firmware = std::nullopt,
            .mode = kb::bambu::ssdp::Mode::Lan,
            .bound = std::nullopt,
            .online = online,
            .last_seen_ms = 0 };
    };
    auto move_to = [&](std::string host, bool online) {
        std::vector<kb::bambu::discovery::SeenDto> list { seen(std::move(host), online) };
        // Success means only that presence ended without an error, not that a printer moved; the
        // list read after each call shows that.
        return wait(
            [](std::shared_ptr<Manager> m,
                std::vector<kb::bambu::discovery::SeenDto> l) -> framework::Task<framework::Result<Json>> {
                auto moved = co_await m->presence(std::move(l));
                if (!moved)
                    co_return std::unexpected(moved.error());
                co_return Json(nullptr);
            }(manager, std::move(list)));
    };
    EXPECT_TRUE(move_to("127.0.0.9", false));
    EXPECT_EQ(wait(bambu_list(manager, hub)).value()[0]["host"], fixture.broker.host());
    EXPECT_TRUE(move_to("127.0.0.1", true)); // same host part: no change
    EXPECT_EQ(wait(bambu_list(manager, hub)).value()[0]["host"], fixture.broker.host());
    EXPECT_TRUE(move_to("127.0.0.9", true));
    EXPECT_EQ(wait(bambu_list(manager, hub)).value()[0]["host"], "127.0.0.9");
    // Still one state: the session for the new address replaces the old one under the same id.
    EXPECT_EQ(wait(bambu_states(manager, hub)).value().size(), 1u);

    // Removal must end both the row and the session, so the list, the states and a command are
    // each checked afterwards.
    EXPECT_EQ(wait(bambu_remove(manager, hub, sent["id"])).value(), nullptr);
    EXPECT_EQ(
        wait(bambu_command(manager, hub, "bambu:" + std::string(serial), "pause")).error(), "not_found");
    EXPECT_EQ(wait(bambu_remove(manager, hub, sent["id"])).error(), "not_found");
    EXPECT_EQ(wait(bambu_list(manager, hub)).value(), Json::array());
    EXPECT_EQ(wait(bambu_states(manager, hub)).value(), Json::array());
    // Manager and listener stop while the fixture's broker and folder still exist.
    wait(manager->shutdown());
    hub->discovery.stop();
}

// Covers refusals only, so nothing is handed on to another program.
TEST(BambuCommands, ConnectHandOffChecks)
{
    auto folder = std::filesystem::temp_directory_path() / ("bambu-connect-" + std::to_string(getpid()));
    // A directory with a fitting name, to show that the name alone is not enough.
    std::filesystem::create_directories(folder / "dir.gcode.3mf");
    // The files have the same one-byte content, so their different results can come only from the
    // names.
    for (auto name : { "part.GCODE.3MF", ".gcode.3mf", "part.3mf", "part.gcode" })
        std::ofstream(folder / name) << "x";
    EXPECT_EQ(connect_send("relative.gcode.3mf").error(), "not_a_file");
    EXPECT_EQ(connect_send((folder / "missing.gcode.3mf").string()).error(), "not_a_file");
    EXPECT_EQ(connect_send((folder / "dir.gcode.3mf").string()).error(), "not_a_file");
    // The suffix in capitals and a name that is nothing but the suffix are "unsupported"; having
    // only half of it, ".3mf" or ".gcode", is "not_sliced".
    EXPECT_EQ(connect_send((folder / "part.GCODE.3MF").string()).error(), "unsupported");
    EXPECT_EQ(connect_send((folder / ".gcode.3mf").string()).error(), "unsupported");
    EXPECT_EQ(connect_send((folder / "part.3mf").string()).error(), "not_sliced");
    EXPECT_EQ(connect_send((folder / "part.gcode").string()).error(), "not_sliced");
    std::filesystem::remove_all(folder);
}
