// Running a coroutine on another executor and awaiting it there.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

namespace framework {

// Runs `task` on `executor` (a strand, say) and resumes with its result; a
// cancellation of the caller is passed on to the task there. co_spawn's own
// passing-on posts a pointer into the caller's cancellation slot, which is
// freed when the task ends first: the two must not cross. Here the posted
// cancellation holds the signal it emits. `T` must be default-constructible.
template <typename T, typename Executor>
boost::asio::awaitable<T> run_on(Executor executor, boost::asio::awaitable<T> task)
{
    auto passed_on = std::make_shared<boost::asio::cancellation_signal>();
    boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
    auto caller = state.slot();
    if (caller.is_connected()) {
        auto pass_on = [executor, passed_on](boost::asio::cancellation_type_t type) {
            boost::asio::dispatch(executor, [passed_on, type] { passed_on->emit(type); });
        };
        caller.assign(std::move(pass_on));
    }
    auto token = boost::asio::bind_cancellation_slot(passed_on->slot(), boost::asio::use_awaitable);
    co_return co_await boost::asio::co_spawn(executor, std::move(task), std::move(token));
}

}
