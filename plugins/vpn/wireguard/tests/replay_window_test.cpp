#include "plugins/vpn/wireguard/replay_window.hpp"

#include <gtest/gtest.h>

using kelvora::vpn::wireguard::ReplayWindow;

TEST(ReplayWindow, AcceptsEachCounterOnceWithinTheWindow)
{
    struct Step {
        std::uint64_t counter;
        bool accepted;
    };
    constexpr std::uint64_t window = ReplayWindow::kBits - 64;
    Step const steps[] = {
        { 0, true },
        { 0, false }, // replay
        { 1, true },
        { 5, true }, // a gap is fine
        { 3, true }, // late but inside the window
        { 3, false },
        { 10000, true }, // jump far ahead
        { 10000 - window, true },
        { 10000 - window - 1, false }, // fell out of the window
        { 5, false },
        { 9999, true },
        { 20000, true },
        { 10000, false }, // slid out after the second jump
        { ReplayWindow::kRejectAfterMessages - 1, true },
        { ReplayWindow::kRejectAfterMessages, false },
    };
    ReplayWindow window_state;
    for (auto const& step : steps)
        EXPECT_EQ(window_state.accept(step.counter), step.accepted) << "counter " << step.counter;
}

TEST(ReplayWindow, ClearsBitsOfWordsItSlidesPast)
{
    ReplayWindow w;
    for (std::uint64_t c = 0; c < 64; ++c)
        ASSERT_TRUE(w.accept(c));
    // One full turn of the bitmap later the same word index is reused.
    ASSERT_TRUE(w.accept(ReplayWindow::kBits + 10));
    EXPECT_TRUE(w.accept(ReplayWindow::kBits + 5));
    EXPECT_TRUE(w.accept(ReplayWindow::kBits + 63));
}
