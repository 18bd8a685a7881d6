// Coroutine tasks on the shared runtime (Boost.Asio C++20 coroutines), and
// the helper that runs one command call as a task and answers it.
#pragma once

#include "framework/core/invoke.hpp"
#include "framework/core/result.hpp"
#include "framework/core/runtime.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace framework {

// Coroutines and GCC 12: a lambda closure or an aggregate (braced `{...}`,
// `Type{...}`, parenthesised `Agg(a, b)`, a defaulted `Agg x = {}` argument)
// created as a temporary inside a full-expression that contains `co_await`
// is destroyed twice, or freed from the wrong place, by GCC 12's coroutine
// lowering. Inside a coroutine, build such values as named locals in a
// statement of their own and move them in:
//
//     auto on_progress = [channel](Json const& m) { channel.send(m); };
//     auto opened = co_await upload_open(http, std::move(meta), std::move(on_progress));
//
// Parameters of coroutines may be taken by value: they are initialised from
// the caller's named values. The `coawait_temporaries` check in the test
// suite finds lambdas and braces in such statements, and the sanitizer build
// of the tests finds what it cannot see.
template <typename T> using Task = boost::asio::awaitable<T>;

// Starts `body(call)` on the runtime and answers the call with its result.
// `body` is kept alive with the call until the task ends; a task that throws
// drops the call, which then answers with an error.
template <typename Body> void spawn_command(Invoke call, Body body)
{
    boost::asio::co_spawn(
        runtime::io(),
        [call = std::move(call), body = std::move(body)]() mutable -> Task<void> {
            auto result = co_await body(call);
            call.answer(std::move(result));
        },
        boost::asio::detached);
}

// Runs `fn` on the blocking pool and resumes with its result on the runtime.
// `fn` cannot be stopped, so no cancellation is passed on to the pool.
template <typename Fn> auto blocking(Fn fn) -> Task<std::invoke_result_t<Fn&>>
{
    using R = std::invoke_result_t<Fn&>;
    auto run = [fn = std::move(fn)]() mutable -> Task<R> { co_return fn(); };
    auto token
        = boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(), boost::asio::use_awaitable);
    auto on_pool = boost::asio::co_spawn(runtime::blocking_pool(), std::move(run), std::move(token));
    co_return co_await std::move(on_pool);
}

namespace detail {
    // Runs `work` on the blocking pool; true when it ends within `limit`. An
    // exception from `work` is rethrown here.
    Task<bool> finishes_within(
        std::move_only_function<void()> work, std::chrono::steady_clock::duration limit);
}

// Runs `fn` on the blocking pool and resumes with its result on the runtime,
// or with none once `limit` has passed. `fn` then runs on to its end on the
// pool and its result is dropped, so give it a way to stop early.
template <typename Fn>
auto blocking_for(std::chrono::steady_clock::duration limit, Fn fn)
    -> Task<std::optional<std::invoke_result_t<Fn&>>>
{
    using R = std::invoke_result_t<Fn&>;
    auto slot = std::make_shared<std::optional<R>>();
    std::move_only_function<void()> work = [slot, fn = std::move(fn)]() mutable { slot->emplace(fn()); };
    if (!co_await detail::finishes_within(std::move(work), limit))
        co_return std::nullopt;
    co_return std::move(*slot);
}

// Like `blocking`, for work that answers a Result: when `fn` throws, the answer is
// `failure` followed by the exception's text ("Staging task failed: …").
template <typename Fn> auto blocking_checked(char const* failure, Fn fn) -> Task<std::invoke_result_t<Fn&>>
{
    auto work = blocking(std::move(fn));
    try {
        co_return co_await std::move(work);
    } catch (std::exception const& error) {
        co_return std::unexpected(std::string(failure) + error.what());
    }
}

}
