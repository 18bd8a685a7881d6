#include "framework/core/task.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <exception>
#include <tuple>

namespace framework::detail {

Task<bool> finishes_within(std::move_only_function<void()> work, std::chrono::steady_clock::duration limit)
{
    // The work and the timer each report once, from their own threads; the
    // first report decides and the later one is dropped with the channel.
    // The channel lives on the process runtime, which is never destroyed: work
    // given up on may report after the caller's executor is gone.
    using Outcome = boost::asio::experimental::concurrent_channel<void(
        boost::system::error_code, bool, std::exception_ptr)>;
    auto executor = co_await boost::asio::this_coro::executor;
    auto outcome = std::make_shared<Outcome>(runtime::io().get_executor(), 1);
    boost::asio::steady_timer timer(executor, limit);
    auto on_limit = [outcome](boost::system::error_code error) {
        if (!error)
            outcome->try_send(boost::system::error_code {}, false, nullptr);
    };
    timer.async_wait(std::move(on_limit));
    auto job = [outcome, work = std::move(work)]() mutable {
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        outcome->try_send(boost::system::error_code {}, true, failure);
    };
    boost::asio::post(runtime::blocking_pool(), std::move(job));
    auto [finished, failure] = co_await outcome->async_receive(boost::asio::use_awaitable);
    timer.cancel();
    if (failure)
        std::rethrow_exception(failure);
    co_return finished;
}

}
