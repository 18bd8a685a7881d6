// Coroutine tasks on the shared runtime (Boost.Asio C++20 coroutines), and
// the helper that runs one command call as a task and answers it.
#pragma once

#include <framework/invoke.h>
#include <framework/result.h>
#include <framework/runtime.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace framework {

template<typename T>
using Task = boost::asio::awaitable<T>;

// Starts `body(call)` on the runtime and answers the call with its result.
// `body` is kept alive with the call until the task ends; a task that throws
// drops the call, which then answers with an error.
template<typename Body>
void spawn_command(Invoke call, Body body)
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
template<typename Fn>
auto blocking(Fn fn) -> Task<std::invoke_result_t<Fn&>>
{
    using R = std::invoke_result_t<Fn&>;
    // The closure and the spawn are built in statements of their own: GCC 12
    // frees a closure made inside an awaiting full-expression twice.
    auto work = [fn = std::move(fn)]() mutable -> Task<R> { co_return fn(); };
    auto spawned = boost::asio::co_spawn(runtime::blocking_pool(), std::move(work), boost::asio::use_awaitable);
    co_return co_await std::move(spawned);
}

// The same for work that answers a Result: when `fn` throws, the answer is
// `failure` followed by the exception's text ("Staging task failed: …").
template<typename Fn>
auto blocking_checked(char const* failure, Fn fn) -> Task<std::invoke_result_t<Fn&>>
{
    auto work = blocking(std::move(fn));
    try {
        co_return co_await std::move(work);
    } catch (std::exception const& error) {
        co_return std::unexpected(std::string(failure) + error.what());
    }
}

}
