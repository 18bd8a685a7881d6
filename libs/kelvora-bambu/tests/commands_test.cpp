/*
 * Tests how commands are encoded, how answers are read from reports, and how an answer finds the
 * command waiting for it. A command is first enlisted under its sequence id, which yields a
 * channel; the wait on that channel ends with a reply, a timeout or a replacement. The ten-second
 * limit runs on a fake clock, while the other waits use short real timeouts.
 */
#include "libs/kelvora-bambu/commands.hpp"

#include "testing/support/fake_clock.hpp"

#include "framework/core/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

using namespace kelvora_bambu;
using namespace kelvora_bambu::bambu;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// Runs the task on the shared runtime and blocks the test thread until it ends, so it must not be
// called from the thread that would have to run the task.
driver::Outcome wait(framework::Task<driver::Outcome> task)
{
    return boost::asio::co_spawn(framework::runtime::io(), std::move(task), boost::asio::use_future).get();
}

}

// A command waits 10 s for its reply: 1 ms before, the wait still stands and
// takes a reply; at 10 s the command is NotConfirmed.
TEST(Commands, ReplyWaitIsTenSeconds)
{
    for (bool replied : { true, false }) {
        kelvora::testing::FakeClock clock;
        commands::PendingCommands pending(clock);
        auto channel = pending.enlist(5, driver::Command::Pause);
        auto start = clock.now();
        // Started without blocking, because the test itself has to move the clock while the wait
        // is under way.
        auto waited = boost::asio::co_spawn(
            framework::runtime::io(), pending.await_reply(channel, 5), boost::asio::use_future);
        // Time may move only once the wait has set its deadline; otherwise the ten seconds would
        // be counted from a later start.
        ASSERT_TRUE(clock.next_wake()) << "no reply wait began";
        if (replied) {
            // The returned count is the number of waits that came due: none at 9.999 s, and
            // exactly one at 10 s in the other branch.
            ASSERT_EQ(clock.advance_to(start + 10s - 1ms), 0u) << "the reply wait ended before 10 s";
            channel->try_send(boost::system::error_code {}, driver::Outcome {});
        } else {
            ASSERT_EQ(clock.advance_to(start + 10s), 1u) << "the reply wait went on past 10 s";
        }
        // This limit is in real time and only keeps a hung wait from blocking the test run.
        ASSERT_EQ(waited.wait_for(60s), std::future_status::ready);
        auto outcome = waited.get();
        if (replied)
            EXPECT_TRUE(outcome);
        else
            EXPECT_EQ(outcome, driver::Outcome(std::unexpected(driver::NotConfirmed {})));
        // The wait removes its own entry on both paths, even here where the reply went straight to
        // the channel and no matching took place.
        EXPECT_TRUE(pending.waiting_for().empty());
    }
}

TEST(Commands, Encoding)
{
    // The sequence id travels as a string, although it is a number in the code.
    EXPECT_EQ(commands::encode(driver::Command::Cancel, 1000123).dump(),
        R"({"print":{"command":"stop","param":"","sequence_id":"1000123"}})");
    EXPECT_EQ(commands::pushall().dump(), R"({"pushing":{"command":"pushall","sequence_id":"0"}})");
}

TEST(Commands, ReadingAnswers)
{
    struct Case {
        char const* report;
        std::optional<std::uint64_t> id;
    };
    // The id may be a string or an integer, and a string may have a plus sign or leading zeros.
    // Fractions, negatives, blanks and 18446744073709551616, one past the 64-bit maximum, are
    // refused. A result that is missing or not a string means the report is no answer at all.
    Case cases[] = {
        { R"({"print":{"command":"PAUSE","result":"SUCCESS","sequence_id":"1000042"}})", 1000042 },
        { R"({"print":{"result":"ok","sequence_id":1000042}})", 1000042 },
        { R"({"print":{"result":"ok","sequence_id":"+1000042"}})", 1000042 },
        { R"({"print":{"result":"ok","sequence_id":"007"}})", 7 },
        { R"({"print":{"result":"ok","sequence_id":"-5"}})", std::nullopt },
        { R"({"print":{"result":"ok","sequence_id":1000042.0}})", std::nullopt },
        { R"({"print":{"result":"ok","sequence_id":""}})", std::nullopt },
        { R"({"print":{"result":"ok","sequence_id":"+"}})", std::nullopt },
        { R"({"print":{"result":"ok","sequence_id":"18446744073709551616"}})", std::nullopt },
        { R"({"print":{"result":1,"sequence_id":"1"}})", std::nullopt },
        { R"({"print":{"sequence_id":"1"}})", std::nullopt },
        { R"([1])", std::nullopt },
    };
    for (auto const& c : cases) {
        auto answer = commands::reply(Json::parse(c.report));
        EXPECT_EQ(answer ? std::optional(answer->sequence_id) : std::nullopt, c.id) << c.report;
    }
    // Without a reason field, the result word itself becomes the text of the rejection; with one,
    // as in the next case, the reason is used.
    auto failed = commands::reply(Json::parse(R"({"print":{"result":"failed","sequence_id":"1"}})"));
    EXPECT_EQ(failed->outcome().error(), driver::DriverError(driver::Rejected { "failed" }));
    auto refused = commands::reply(
        Json::parse(R"({"print":{"result":"fail","reason":"Verification failed","sequence_id":"1"}})"));
    EXPECT_EQ(refused->outcome().error(), driver::DriverError(driver::Rejected { "Verification failed" }));
    EXPECT_TRUE(refused->is_verification_failure());
}

TEST(Commands, MatchingAndWaiting)
{
    commands::PendingCommands pending;
    auto pause = pending.enlist(1000042, driver::Command::Pause);
    // The id alone is not enough: an answer naming another command, or naming none, matches
    // nothing and leaves the entry waiting.
    auto other = commands::reply(
        Json::parse(R"({"print":{"command":"resume","result":"success","sequence_id":"1000042"}})"));
    EXPECT_FALSE(pending.take_matching(*other));
    auto nameless = commands::reply(Json::parse(R"({"print":{"result":"success","sequence_id":"1000042"}})"));
    EXPECT_FALSE(pending.take_matching(*nameless));
    EXPECT_EQ(
        pending.waiting_for(), (std::vector<std::pair<std::uint64_t, std::string>> { { 1000042, "pause" } }));
    // Nobody replies, so the real 100 ms run out; the timed-out wait must also take its entry off
    // the list.
    EXPECT_EQ(wait(pending.await_reply(pause, 1000042, 100ms)).error(),
        driver::DriverError(driver::NotConfirmed {}));
    EXPECT_TRUE(pending.waiting_for().empty());

    auto resume = pending.enlist(7, driver::Command::Resume);
    // The command name matches in any letter case, as RESUME against resume shows.
    auto answer = commands::reply(
        Json::parse(R"({"print":{"command":"RESUME","result":"Success","sequence_id":"7"}})"));
    auto entry = pending.take_matching(*answer);
    ASSERT_TRUE(entry);
    // The reply is sent before anyone waits, so the channel has to hold it until the wait begins
    // on the next line.
    entry->reply->try_send(boost::system::error_code {}, answer->outcome());
    EXPECT_TRUE(wait(pending.await_reply(resume, 7, 5s)));

    auto replaced = pending.enlist(9, driver::Command::Cancel);
    // Enlisting an id again drops the first entry. Its waiter ends with Unreachable, not with the
    // NotConfirmed of a timeout.
    pending.enlist(9, driver::Command::Cancel);
    EXPECT_EQ(wait(pending.await_reply(replaced, 9, 5s)).error(),
        driver::DriverError(driver::Unreachable { "сессия с принтером закрылась" }));
}
