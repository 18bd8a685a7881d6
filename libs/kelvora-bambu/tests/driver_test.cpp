/*
 * Runs the whole driver against real peers: an MQTT broker with test certificates, a simulated
 * printer, and a TLS server that never answers. The test thread asks for the state and runs
 * commands by blocking on tasks that the shared runtime executes, and polls where a change arrives
 * on its own. The broker tests run in real time with shortened reconnect delays, while the timing
 * test keeps the default delays and moves a fake clock through them.
 */
#include "testing/peers/bambu/mosquitto.hpp"
#include "testing/peers/bambu/printer.hpp"
#include "testing/peers/bambu/tls_server.hpp"
#include "testing/support/eventually.hpp"
#include "testing/support/fake_clock.hpp"

#include "libs/kelvora-bambu/bambu_driver.hpp"

#include "framework/core/json.hpp"
#include "framework/core/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

using namespace kelvora_bambu;
using namespace kelvora_bambu::bambu;
using namespace std::chrono_literals;

namespace {

// Also the common name on the broker certificates, which the driver compares with the serial it
// was given.
constexpr char const* serial = "01P00A123456789";
constexpr char const* code = "12345678";

// Blocks the calling thread, so it belongs on the test thread and not inside a task of the
// runtime.
template <typename T> T wait(framework::Task<T> task)
{
    return boost::asio::co_spawn(framework::runtime::io(), std::move(task), boost::asio::use_future).get();
}

state::PrinterState state_of(BambuDriver& driver) { return wait(driver.state()).value(); }

// The state is fetched anew for each try, so the predicate sees the driver's progress. The limit
// is in real time.
template <typename Predicate>
bool eventually(BambuDriver& driver, Predicate predicate, std::chrono::seconds limit = 10s)
{
    return kelvora::testing::eventually([&] { return predicate(state_of(driver)); }, limit);
}

// Member order matters: the intermediate and the leaf are signed with the root, so it must be
// built first. The foreign root is left out of roots(), and is used where verification has to
// fail.
struct Pki {
    pki::Issued root = pki::issue({ .cn = "Test Root", .ca = true });
    pki::Issued intermediate = pki::issue({ .cn = "Test Intermediate", .ca = true }, &root);
    pki::Issued leaf_v1 = pki::issue({ .cn = serial, .version = 1 }, &root);
    pki::Issued foreign = pki::issue({ .cn = "Other Root", .ca = true });
    tls::Roots roots() const { return { root.der() }; }
};

// Shortened delays let a reconnect happen within the polling limits.
DriverOptions fast(tls::Roots roots)
{
    return { .roots = std::move(roots), .first_delay = 200ms, .longest_delay = 1s };
}

}

TEST(BambuDriver, SessionStateAndCommandsThroughMosquitto)
{
    Pki pki;
    test_broker::Broker broker({ &pki.leaf_v1 }, "bblp", code);

    auto driver = BambuDriver::spawn(
        { .host = broker.host(), .serial = serial, .model = "P1S", .access_code = code }, fast(pki.roots()));
    auto fresh = state_of(*driver);
    EXPECT_EQ(fresh.observed_at, 0);
    EXPECT_EQ(fresh.activity, state::Activity::Unknown);
    ASSERT_TRUE(
        eventually(*driver, [](auto const& state) { return state.connection == state::Connection::Online; }));
    // Online only means that the login succeeded; the activity stays unknown until a report
    // arrives.
    EXPECT_EQ(state_of(*driver).activity, state::Activity::Unknown); // no report yet

    test_printer::Simulator simulator(broker.host(), serial, code, pki.roots());
    ASSERT_TRUE(eventually(*driver, [](auto const& state) {
        return state.activity == state::Activity::Printing;
    })) << broker.log();
    auto printing = state_of(*driver);
    EXPECT_EQ(printing.job->name, "Benchy");
    // 215.5 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(printing.temps.nozzle.current, 215.5f);
    EXPECT_GT(printing.observed_at, 0);

    EXPECT_TRUE(wait(driver->execute(driver::Command::Pause)));
    // The command's success is only the printer's answer. The paused activity comes with a later
    // report and has to be polled for.
    EXPECT_TRUE(
        eventually(*driver, [](auto const& state) { return state.activity == state::Activity::Paused; }));
    EXPECT_TRUE(wait(driver->execute(driver::Command::Resume)));
    // The simulator turns down a cancel, and its reason reaches the caller as the rejection text.
    EXPECT_EQ(wait(driver->execute(driver::Command::Cancel)).error(),
        driver::DriverError(driver::Rejected { "busy" }));

    // Broker restart: the session is lost, backs off and comes back.
    broker.stop();
    ASSERT_TRUE(eventually(
        *driver, [](auto const& state) { return state.connection == state::Connection::Offline; }));
    // Without a session the command fails as Unreachable; it is not kept for the reconnect.
    EXPECT_EQ(wait(driver->execute(driver::Command::Pause)).error(),
        driver::DriverError(driver::Unreachable { "нет связи с принтером" }));
    broker.start();
    ASSERT_TRUE(eventually(
        *driver, [](auto const& state) { return state.connection == state::Connection::Online; }, 15s));
}

TEST(BambuDriver, RefusalsBeforeAndAtLogin)
{
    Pki pki;
    // Signed by the intermediate, so the broker sends both certificates and the driver has to
    // build the chain up to the one root it knows.
    auto leaf_v3 = pki::issue({ .cn = serial, .eku = "serverAuth" }, &pki.intermediate);
    test_broker::Broker broker({ &leaf_v3, &pki.intermediate }, "bblp", code);

    auto good = BambuDriver::spawn(
        { .host = broker.host(), .serial = serial, .model = "C12", .access_code = code }, fast(pki.roots()));
    auto wrong_code = BambuDriver::spawn(
        { .host = broker.host(), .serial = serial, .model = "C12", .access_code = "87654321" },
        fast(pki.roots()));
    // The certificate chain is good here, but its common name is not this driver's serial.
    auto wrong_cn = BambuDriver::spawn(
        { .host = broker.host(), .serial = "01P00A999999999", .model = "C12", .access_code = code },
        fast(pki.roots()));
    auto foreign
        = BambuDriver::spawn({ .host = broker.host(), .serial = serial, .model = "C12", .access_code = code },
            fast({ pki.foreign.der() }));

    EXPECT_TRUE(
        eventually(*good, [](auto const& state) { return state.connection == state::Connection::Online; }));
    EXPECT_TRUE(eventually(
        *wrong_code, [](auto const& state) { return state.connection == state::Connection::Unauthorized; }));
    // Offline is also the starting state, so polling for it would pass at once. The pause gives
    // both drivers time to make attempts that could go wrong.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(state_of(*wrong_cn).connection, state::Connection::Offline);
    EXPECT_EQ(state_of(*foreign).connection, state::Connection::Offline);
    // The refused certificates ended the attempts before any MQTT packet.
    auto log = broker.log();
    // The client id carries the last eight characters of the serial, so the log tells the drivers
    // apart: 23456789 logged in, while 99999999 never got that far. The driver with the foreign
    // root shares its serial with the good one, so only its state is checked.
    EXPECT_NE(log.find("as qv-23456789-"), std::string::npos) << log;
    EXPECT_EQ(log.find("as qv-99999999-"), std::string::npos) << log;
}

// A printer that takes the connection and never answers the handshake: each
// attempt ends at 10 s, and the next begins after 1 s, then 2, 4, 8, 16 and
// at most 30 s. 1 ms before each limit the driver still waits.
TEST(Driver, GivesUpAConnectionAtTenSecondsAndWaitsLongerEachTime)
{
    test_server::Server silent(test_server::Mode::Silent);
    // The session ends on its own after the handle goes: the clock outlives it.
    static kelvora::testing::FakeClock clock;
    constexpr auto connect_limit = 10s;
    // Everything but the clock stays at its default, so the delays measured are the ones used in
    // normal running.
    DriverOptions options;
    options.clock = &clock;
    auto driver = BambuDriver::spawn({ silent.host(), serial, "X1C", code }, options);
    auto at = clock.now();
    // The delay doubles up to 16 s; the next would be 32 s but is held at 30 s, and the repeated
    // 30 shows that it stays there.
    for (auto delay : { 1s, 2s, 4s, 8s, 16s, 30s, 30s }) {
        for (auto [limit, what] :
            { std::pair(connect_limit, "the connection attempt"), std::pair(delay, "the reconnect delay") }) {
            // Waits for the driver to set its next deadline, which must lie exactly one limit
            // after the previous one.
            auto wake = clock.next_wake();
            ASSERT_TRUE(wake) << what << " never began";
            EXPECT_EQ((*wake - at) / 1ms, limit / 1ms) << what << " is not " << limit.count() << " s";
            EXPECT_EQ(clock.advance_to(at + limit - 1ms), 0u)
                << what << " ended before " << limit.count() << " s";
            ASSERT_EQ(clock.advance_to(at + limit), 1u) << what << " went on past " << limit.count() << " s";
            // Carries the expected time forward: the first attempt ends at 10 s and its delay at
            // 11 s, the second at 21 s and 23 s.
            at += limit;
        }
        EXPECT_EQ(state_of(*driver).connection, state::Connection::Offline);
    }
    // The last attempt runs out too: once the driver waits to try again, that
    // attempt has ended, and the driver stops with no connection under way (one
    // left running could outlive the test program's statics).
    ASSERT_TRUE(clock.next_wake()) << "the last connection attempt never began";
    ASSERT_EQ(clock.advance_to(at + connect_limit), 1u);
    ASSERT_TRUE(clock.next_wake()) << "the last connection attempt never ended";
    // A stop that comes between two waits is seen only when the next one ends.
    driver.reset();
    // An hour is well past the 30 s delay, so the pending wait ends and the session gets to see
    // the stop.
    clock.advance_to(clock.now() + 1h);
}
