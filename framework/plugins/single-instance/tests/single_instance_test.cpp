/*
 * Runs the probe program as real processes on a private bus and checks what they print and how
 * they exit. Each test waits for the first probe's "ready" line before starting another, since
 * only then is the name known to be taken.
 */
#include "testing/support/child_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

extern char const kProbeBinary[]; // the probe program

namespace {

// A private session bus for the test's processes, stopped at the end.
class SessionBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(framework::testing::start_session_bus(m_daemon)) << "dbus-daemon did not start";
    }
    void TearDown() override { m_daemon.stop(); }

    framework::testing::Child m_daemon;
};

}

// The custom directory shows that the second start's own working directory travels with its
// arguments, and the link with `?`, `&` and `=` must arrive unchanged as one argument.
TEST_F(SessionBus, SecondStartHandsItsCommandLineToTheFirstAndExitsZero)
{
    auto first = framework::testing::Child::start({ kProbeBinary });
    ASSERT_EQ(first.line(), "ready");

    auto dir = std::filesystem::temp_directory_path();
    auto second = framework::testing::Child::start(
        { kProbeBinary, "kelvorahub://callback?code=1&state=2", "--flag" }, dir.string());
    EXPECT_EQ(second.wait_exit(), 0);
    EXPECT_EQ(
        first.line(), dir.string() + "|" + kProbeBinary + "|kelvorahub://callback?code=1&state=2|--flag");

    // Started without a directory, this probe reports the test's own. It also shows that the first
    // instance keeps serving after one hand-over.
    auto third = framework::testing::Child::start({ kProbeBinary });
    EXPECT_EQ(third.wait_exit(), 0);
    EXPECT_EQ(first.line(), std::filesystem::current_path().string() + "|" + kProbeBinary);
    first.stop();
    second.stop();
    third.stop();
}

TEST_F(SessionBus, AStartAfterTheFirstEndedBecomesTheFirst)
{
    auto first = framework::testing::Child::start({ kProbeBinary });
    ASSERT_EQ(first.line(), "ready");
    // Ending the process closes its bus connection, which frees the name for the next start.
    first.stop();
    auto next = framework::testing::Child::start({ kProbeBinary });
    EXPECT_EQ(next.line(), "ready");
    next.stop();
}
