#include "framework/net/async.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

using namespace framework::net;

namespace {

struct Probe {
    std::promise<void> resumed;
    std::shared_future<void> resumed_seen { resumed.get_future().share() };
    std::weak_ptr<int> captured;
    std::atomic<bool> outlived { false };
};

boost::asio::awaitable<void> wait_once(Watch watch, std::shared_ptr<Probe> probe)
{
    auto never_completes = [](auto) {};
    auto nothing_to_stop = [] {};
    auto stopped = [] { return 0; };
    co_await detail::async_one_shot<int>(
        boost::asio::use_awaitable, never_completes, nothing_to_stop, stopped, std::move(watch));
    probe->resumed.set_value();
}

}

// A watch can end the wait at once (its token already cancelled), and the
// awaiting coroutine can then resume on another thread, and free what awaited,
// before the watch has returned: the wait keeps the watch alive while it runs.
TEST(OneShot, AWatchThatEndsTheWaitAtOnceOutlivesTheResumedWait)
{
    boost::asio::thread_pool pool(2);
    auto probe = std::make_shared<Probe>();
    auto captured = std::make_shared<int>(0);
    probe->captured = captured;
    Watch watch = [probe, captured](std::function<void()> stop) -> std::function<void()> {
        auto own = probe; // after stop() this closure may be gone if the wait lets it go
        stop();
        if (own->resumed_seen.wait_for(std::chrono::seconds(60)) == std::future_status::ready)
            own->outlived = !own->captured.expired();
        return {};
    };
    captured.reset();
    auto done = boost::asio::co_spawn(pool, wait_once(std::move(watch), probe), boost::asio::use_future);
    EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the wait never resumed";
    pool.join();
    EXPECT_TRUE(probe->outlived) << "the wait freed its watch while the watch ran";
}
