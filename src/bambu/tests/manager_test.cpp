#include "src/bambu/manager.hpp"

#include "src/bambu/tests/wait.hpp"

#include "testing/support/fake_clock.hpp"

#include "framework/core/runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <thread>

using namespace kelvora::bambu;
using namespace std::chrono_literals;
using bambu_tests::wait;
using kelvora::testing::FakeClock;
namespace kb = kelvora_bambu;

namespace {

// A driver whose state the test sets.
struct FakeDriver : kb::driver::PrinterDriver {
    std::mutex lock;
    kb::state::PrinterState current;
    framework::Task<std::expected<kb::state::PrinterState, kb::driver::DriverError>> state() override
    {
        std::scoped_lock guard(lock);
        co_return current;
    }
    framework::Task<kb::driver::Outcome> execute(kb::driver::Command) override
    {
        co_return kb::driver::Outcome {};
    }
    void set(std::int64_t observed_at)
    {
        std::scoped_lock guard(lock);
        current.observed_at = observed_at;
    }
};

using Signal = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
constexpr auto use_tuple = boost::asio::as_tuple(boost::asio::use_awaitable);

// A driver whose state reads stop at a gate while it is shut: the session it
// belongs to cannot end, and so cannot be stopped, until the test opens it.
struct GatedDriver : kb::driver::PrinterDriver {
    GatedDriver()
        : held(framework::runtime::io().get_executor(), 64)
        , gate(framework::runtime::io().get_executor(), 1)
    {
        current.connection = kb::state::Connection::Online;
    }
    framework::Task<std::expected<kb::state::PrinterState, kb::driver::DriverError>> state() override
    {
        if (shut.load()) {
            held.try_send(boost::system::error_code {});
            co_await gate.async_receive(use_tuple);
        }
        co_return current;
    }
    framework::Task<kb::driver::Outcome> execute(kb::driver::Command) override
    {
        co_return kb::driver::Outcome {};
    }
    void open()
    {
        shut = false;
        gate.try_send(boost::system::error_code {});
    }

    std::atomic<bool> shut { false };
    Signal held; // a read stopped at the shut gate
    Signal gate;
    kb::state::PrinterState current;
};

}

// The session polls every 500 ms and publishes a changed state at most every
// 500 ms: a poll or an install 1 ms before the gap publishes nothing, one at
// the gap publishes.
TEST(Manager, PublishesChangesAtMostEvery500Ms)
{
    FakeClock clock;
    auto events = std::make_shared<std::atomic<int>>(0);
    auto on_state = [events](StateEvent const&) { ++*events; };
    Manager manager(
        std::make_shared<Registry>(std::filesystem::path()), on_state, nullptr, nullptr, nullptr, clock);
    auto driver = std::make_shared<FakeDriver>();
    driver->current.connection = kb::state::Connection::Online;
    auto start = clock.now();
    // The time of the session's next poll, in ms from the start, once it waits for it.
    auto next_poll = [&clock, start] {
        auto wake = clock.next_wake();
        return wake ? (*wake - start) / 1ms : -1;
    };
    wait(manager.install("bambu:A", driver, driver->current));
    EXPECT_EQ(events->load(), 1);
    EXPECT_EQ(next_poll(), 500) << "the first poll is not 500 ms after the install";

    driver->set(5);
    EXPECT_EQ(clock.advance_to(start + 499ms), 0u) << "the session polled before 500 ms";
    EXPECT_EQ(clock.advance_to(start + 500ms), 1u);
    EXPECT_EQ(next_poll(), 1000) << "the session did not poll again 500 ms later";
    EXPECT_EQ(events->load(), 2) << "the change was not published at 500 ms";
    EXPECT_EQ(wait(manager.states()).at(0).state.observed_at, 5);

    // A re-install carries the time of the last event over.
    driver->set(6);
    EXPECT_EQ(clock.advance_to(start + 999ms), 0u);
    wait(manager.install("bambu:A", driver, driver->current));
    EXPECT_EQ(events->load(), 2) << "published 499 ms after the last event";
    EXPECT_EQ(wait(manager.states()).at(0).state.observed_at, 6);
    driver->set(7);
    EXPECT_EQ(clock.advance_to(start + 1000ms), 0u);
    wait(manager.install("bambu:A", driver, driver->current));
    EXPECT_EQ(events->load(), 3) << "not published 500 ms after the last event";

    // A command wakes the session: it runs with the clock standing still.
    auto commanded = wait(manager.command("bambu:A", kb::driver::Command::Pause));
    EXPECT_TRUE(commanded) << commanded.error();

    // Unchanged at the next poll: nothing.
    clock.advance_to(start + 1500ms);
    EXPECT_EQ(next_poll(), 2000);
    EXPECT_EQ(events->load(), 3) << "an unchanged state was published";

    // An equal state keeps quiet; the map is empty after shutdown.
    clock.advance_to(start + 3000ms);
    wait(manager.install("bambu:A", driver, driver->current));
    EXPECT_EQ(events->load(), 3);
    wait(manager.shutdown());
    EXPECT_TRUE(wait(manager.states()).empty());
    wait(manager.install("bambu:A", driver, driver->current));
    EXPECT_TRUE(wait(manager.states()).empty());
}

TEST(Manager, ValidationRules)
{
    for (auto host :
        { "192.168.1.20", "printer.local", "printer.local.", "p:1", "p:065535", "10.0.0.1:8883" })
        EXPECT_TRUE(validate_host(host)) << host;
    for (auto host : { "", ":8883", "p:", "p:0", "p:65536", "p:1:2", "fe80::1", "-p", "p-", "1.2.3",
             "1.2.3.256", "a b", "p:+1" })
        EXPECT_FALSE(validate_host(host)) << host;
    EXPECT_TRUE(validate_code("abCD1234"));
    for (auto code : { "abc", "abcd12345", "abcd-123" })
        EXPECT_FALSE(validate_code(code)) << code;
    EXPECT_EQ(command_error(kb::driver::Rejected { "R" }), "rejected:R");

    kb::state::PrinterState state;
    state.connection = kb::state::Connection::Online;
    EXPECT_FALSE(ready(state).value()); // no report yet
    state.temps.bed.current = NAN;
    EXPECT_TRUE(ready(state).value());
    state.connection = kb::state::Connection::Unauthorized;
    EXPECT_EQ(ready(state).error(), "auth_failed");
}

TEST(Manager, ReplacedPrinterStaysInSightWhileItsSessionStops)
{
    Manager manager(std::make_shared<Registry>(std::filesystem::path()), [](StateEvent const&) {});
    auto old_driver = std::make_shared<GatedDriver>();
    old_driver->current.observed_at = 1;
    wait(manager.install("bambu:A", old_driver, old_driver->current));
    old_driver->shut = true;
    auto held = boost::asio::co_spawn(
        framework::runtime::io(), old_driver->held.async_receive(use_tuple), boost::asio::use_future);
    ASSERT_EQ(held.wait_for(30s), std::future_status::ready) << "the session never read its state";

    // One strand starts the replacement, then a command and the state list,
    // then opens the gate: both are asked while the old session cannot stop.
    auto strand = boost::asio::make_strand(framework::runtime::io());
    auto new_driver = std::make_shared<GatedDriver>();
    new_driver->current.observed_at = 2;
    auto installed = boost::asio::co_spawn(
        strand, manager.install("bambu:A", new_driver, new_driver->current), boost::asio::use_future);
    auto commanded = boost::asio::co_spawn(
        strand, manager.command("bambu:A", kb::driver::Command::Pause), boost::asio::use_future);
    auto listed = boost::asio::co_spawn(strand, manager.states(), boost::asio::use_future);
    boost::asio::post(strand, [old_driver] { old_driver->open(); });

    ASSERT_EQ(installed.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(commanded.wait_for(30s), std::future_status::ready);
    auto answer = commanded.get();
    EXPECT_TRUE(answer) << answer.error();
    ASSERT_EQ(listed.wait_for(30s), std::future_status::ready);
    auto states = listed.get();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].id, "bambu:A");
    EXPECT_EQ(states[0].state.observed_at, 2);
    wait(manager.shutdown());
}

// A new code or address has 10 s for its first usable report: a look 1 ms
// before goes on waiting (and takes a report that comes next), the look at
// 10 s answers "timeout".
TEST(Manager, VerificationWaitsTenSecondsForAFirstReport)
{
    for (bool reported : { true, false }) {
        FakeClock clock;
        auto driver = std::make_shared<FakeDriver>();
        driver->current.connection = kb::state::Connection::Online;
        auto spawner = [driver](kb::bambu::BambuTarget) -> Manager::Driver { return driver; };
        auto prober = [](std::string) -> framework::Task<kb::bambu::probe::Result> {
            co_return std::unexpected(
                kb::bambu::probe::ProbeError { kb::bambu::probe::ProbeError::Kind::Unreachable, "" });
        };
        auto store = []() -> framework::Task<std::expected<kelvora::secret_store::SecretStore, std::string>> {
            co_return std::unexpected(std::string("open_failed"));
        };
        Manager manager(
            std::make_shared<Registry>(std::filesystem::path()), [](StateEvent const&) {}, spawner, prober,
            store, clock);
        auto start = clock.now();
        auto verified = boost::asio::co_spawn(framework::runtime::io(),
            manager.verified({ "printer.local", "S", "X1C", "12345678" }), boost::asio::use_future);
        ASSERT_TRUE(clock.next_wake()) << "verification never waited";
        if (reported) {
            clock.advance_to(start + 10s - 1ms);
            auto wake = clock.next_wake();
            ASSERT_TRUE(wake) << "verification ended before 10 s";
            {
                std::scoped_lock guard(driver->lock);
                driver->current.temps.bed.current = 21.5;
            }
            clock.advance_to(*wake);
        } else {
            clock.advance_to(start + 10s);
        }
        ASSERT_EQ(verified.wait_for(60s), std::future_status::ready) << "verification went on past 10 s";
        auto answer = verified.get();
        if (reported)
            EXPECT_TRUE(answer) << answer.error();
        else
            EXPECT_EQ(answer ? std::string("verified") : answer.error(), "timeout");
    }
}
