#include "testing/support/child_process.hpp"

#include <gtest/gtest.h>

using framework::testing::Child;

extern char const kSecondStartProbe[]; // the probe program

// Two starts of a program with the application's single-instance handling on
// a real session bus: the second exits 0 and its deep link reaches the first.
TEST(SecondStart, DeliversItsDeepLinkToTheFirstAndExitsZero)
{
    Child bus;
    ASSERT_TRUE(framework::testing::start_session_bus(bus));
    auto first = Child::start({ kSecondStartProbe });
    ASSERT_EQ(first.line(), "ready");

    auto second
        = Child::start({ kSecondStartProbe, "--minimized", "kelvorahub://callback?code=abc&state=xyz" });
    EXPECT_EQ(second.wait_exit(), 0);
    EXPECT_EQ(second.line(std::chrono::milliseconds(100)), std::nullopt)
        << "the second start must not come up";
    EXPECT_EQ(first.line(),
        R"(["kelvorahub://callback?code=abc&state=xyz"] ["kelvorahub://callback?code=abc&state=xyz"])");

    auto third = Child::start({ kSecondStartProbe, "https://kelvora.tech/", "kelvorahub://other/path" });
    EXPECT_EQ(third.wait_exit(), 0);
    EXPECT_EQ(first.line(), R"(["kelvorahub://other/path"] [])");

    auto plain = Child::start({ kSecondStartProbe });
    EXPECT_EQ(plain.wait_exit(), 0);
    EXPECT_EQ(first.line(std::chrono::milliseconds(300)), std::nullopt);

    for (auto* child : { &first, &second, &third, &plain, &bus })
        child->stop();
}
