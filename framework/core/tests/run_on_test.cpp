#include "framework/asio/run_on.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace asio = boost::asio;

// The caller's race gives the task up while the task's strand is busy, and
// the task then ends before that strand gets to the cancellation: the
// cancellation must find nothing freed (the sanitizer build sees it).
TEST(RunOn, ACancellationQueuedBehindTheTaskEnd)
{
    asio::io_context io;
    auto guard = asio::make_work_guard(io);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&io] { io.run(); });
    auto caller_strand = asio::make_strand(io);
    auto task_strand = asio::make_strand(io);
    asio::experimental::concurrent_channel<void(boost::system::error_code)> other(caller_strand, 1);
    std::promise<void> running, release, raced, answered;

    auto task = [&]() -> asio::awaitable<int> {
        // Off the caller's stack first: a strand may start inline inside another.
        co_await asio::post(asio::use_awaitable);
        running.set_value();
        release.get_future().wait();
        co_return 1;
    };
    auto caller = [&]() -> asio::awaitable<int> {
        using namespace asio::experimental::awaitable_operators;
        auto outcome
            = co_await (framework::run_on(task_strand, task()) || other.async_receive(asio::use_awaitable));
        co_return outcome.index() == 0 ? std::get<0>(outcome) : -1;
    };
    auto result = asio::co_spawn(caller_strand, caller(), asio::use_future);
    running.get_future().wait();
    // Holds the task's strand, behind the task, until the caller has its answer.
    asio::post(task_strand, [done = answered.get_future()] { done.wait(); });
    // The other side of the race ends; once the caller's strand has handled
    // that, the task's cancellation waits on the task's strand.
    asio::post(caller_strand, [&] {
        other.try_send(boost::system::error_code {});
        asio::post(caller_strand, [&] { raced.set_value(); });
    });
    raced.get_future().wait();
    release.set_value();
    EXPECT_EQ(result.get(), -1);
    answered.set_value();
    guard.reset();
    for (auto& thread : threads)
        thread.join();
}
