// A cancellation token shared by a registry entry and the command working
// on it; `aborted_unless_cancelled` races an awaitable operation against it.
// Thread: any.
#pragma once

#include "framework/asio/run_on.hpp"
#include "framework/net/async.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kelvora::printer_http {

inline constexpr char kRequestAborted[] = "Request aborted";

class CancelToken {
public:
    CancelToken()
        : m_state(std::make_shared<State>())
    {
    }

    void cancel()
    {
        std::map<std::uint64_t, std::function<void()>> listeners;
        {
            std::scoped_lock guard(m_state->lock);
            if (m_state->cancelled)
                return;
            m_state->cancelled = true;
            listeners.swap(m_state->listeners);
        }
        for (auto& [id, listener] : listeners)
            listener();
    }

    bool cancelled() const
    {
        std::scoped_lock guard(m_state->lock);
        return m_state->cancelled;
    }

    bool same_as(CancelToken const& other) const { return m_state == other.m_state; }

    // Calls `listener` once on cancellation (at once when already cancelled).
    std::uint64_t subscribe(std::function<void()> listener) const
    {
        {
            std::scoped_lock guard(m_state->lock);
            if (!m_state->cancelled) {
                auto id = ++m_state->next;
                m_state->listeners.emplace(id, std::move(listener));
                return id;
            }
        }
        listener();
        return 0;
    }

    void unsubscribe(std::uint64_t id) const
    {
        std::scoped_lock guard(m_state->lock);
        m_state->listeners.erase(id);
    }

    // How many waits listen for the cancel: tests read it to know a wait has begun.
    std::size_t listeners() const
    {
        std::scoped_lock guard(m_state->lock);
        return m_state->listeners.size();
    }

private:
    struct State {
        mutable std::mutex lock;
        bool cancelled { false };
        std::uint64_t next { 0 };
        std::map<std::uint64_t, std::function<void()>> listeners;
    };
    std::shared_ptr<State> m_state;
};

// Ends a one-shot wait (async.hpp) when the token is cancelled, on the
// thread that cancels it: no strand is needed, the wait is thread-safe.
inline framework::net::Watch watched_by(CancelToken const& cancel)
{
    return [cancel](std::function<void()> stop) -> std::function<void()> {
        auto id = cancel.subscribe(std::move(stop));
        return [cancel, id] { cancel.unsubscribe(id); };
    };
}

// Completes once the token is cancelled.
template <typename Token> auto async_wait_cancelled(CancelToken const& cancel, Token&& token)
{
    auto id = std::make_shared<std::atomic<std::uint64_t>>(0);
    return framework::net::detail::async_one_shot<bool>(
        std::forward<Token>(token),
        [cancel, id](auto complete) { *id = cancel.subscribe([complete] { complete(true); }); },
        [cancel, id] { cancel.unsubscribe(*id); }, [] { return false; });
}

// Runs `work` on a strand of its own. Races (awaitable operator ||) must run
// there: a cancellation emitted on one thread must never overlap with the
// cancelled operation resuming its coroutine on another.
namespace detail {

    // run_on needs a default-constructible result.
    template <typename T>
    boost::asio::awaitable<std::optional<T>> optional_result(boost::asio::awaitable<T> work)
    {
        co_return co_await std::move(work);
    }

}

template <typename T> boost::asio::awaitable<T> on_own_strand(boost::asio::awaitable<T> work)
{
    auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
    auto result = co_await framework::run_on(strand, detail::optional_result(std::move(work)));
    co_return std::move(*result);
}

namespace detail {

    template <typename T>
    boost::asio::awaitable<std::expected<T, std::string>> race_cancel(
        CancelToken cancel, boost::asio::awaitable<std::expected<T, std::string>> operation)
    {
        using namespace boost::asio::experimental::awaitable_operators;
        auto result
            = co_await (std::move(operation) || async_wait_cancelled(cancel, boost::asio::use_awaitable));
        if (result.index() == 1 || cancel.cancelled())
            co_return std::unexpected(kRequestAborted);
        co_return std::move(std::get<0>(result));
    }

}

// Runs `operation` unless and until the token is cancelled; a cancelled
// token (checked first, and again when the operation ends) answers
// "Request aborted" and stops the operation.
template <typename T>
boost::asio::awaitable<std::expected<T, std::string>> aborted_unless_cancelled(
    CancelToken const& cancel, boost::asio::awaitable<std::expected<T, std::string>> operation)
{
    if (cancel.cancelled())
        co_return std::unexpected(kRequestAborted);
    co_return co_await on_own_strand(detail::race_cancel(cancel, std::move(operation)));
}

}
