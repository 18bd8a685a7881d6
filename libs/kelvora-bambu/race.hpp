// Runs a task under a time limit. The race runs on a strand of its own so
// that the loser's cancellation never overlaps it resuming on another thread
// of the runtime.
#pragma once

#include "framework/asio/run_on.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/task.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <optional>

namespace kelvora_bambu {

namespace detail {

    template <typename T>
    framework::Task<std::optional<T>> raced(
        framework::Task<T> work, std::chrono::steady_clock::duration limit, framework::Clock const& clock)
    {
        using namespace boost::asio::experimental::awaitable_operators;
        auto expiry = clock.sleep_until(clock.now() + limit);
        auto result = co_await (std::move(work) || std::move(expiry));
        if (result.index() == 0)
            co_return std::move(std::get<0>(result));
        co_return std::nullopt;
    }

}

// The task's result, or none once `limit` has passed on `clock` (the task is
// then cancelled where it waits).
template <typename T>
framework::Task<std::optional<T>> within(framework::Task<T> work, std::chrono::steady_clock::duration limit,
    framework::Clock const& clock = framework::steady_clock())
{
    auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
    co_return co_await framework::run_on(strand, detail::raced(std::move(work), limit, clock));
}

}
