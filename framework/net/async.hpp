// Asio adapters over callback-style one-shot operations: the completion is
// posted to the waiting handler's own executor, and a cancellation emitted on
// the handler's cancellation slot (for example by awaitable operator ||), or
// a `Watch` firing on any thread, runs the operation's cancel action and
// completes the wait at once.
#pragma once

#include "framework/net/http.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include <functional>
#include <mutex>
#include <optional>

namespace framework::net {

// Ends a wait from any thread: `watch(stop)` arranges for `stop()` to run when
// the wait must end (perhaps at once) and answers what withdraws that arrangement.
using Watch = std::function<std::function<void()>(std::function<void()>)>;

namespace detail {

    // Starts `begin(complete)` where `complete(result)` may be called from any
    // thread (only the first call counts); `on_cancel()` runs when the wait is
    // cancelled, through the handler's slot or through `watch`, and the wait
    // then answers `cancelled()`.
    template <typename Result, typename Token, typename Begin, typename OnCancel, typename Cancelled>
    auto async_one_shot(Token&& token, Begin begin, OnCancel on_cancel, Cancelled cancelled, Watch watch = {})
    {
        return boost::asio::async_initiate<Token, void(Result)>(
            [begin = std::move(begin), on_cancel = std::move(on_cancel), cancelled = std::move(cancelled),
                watch = std::move(watch)](auto handler) mutable {
                using Handler = decltype(handler);
                struct Shared {
                    std::mutex lock;
                    std::optional<Handler> handler;
                    std::function<void()> unwatch;
                };
                auto shared = std::make_shared<Shared>();
                auto slot = boost::asio::get_associated_cancellation_slot(handler);
                shared->handler.emplace(std::move(handler));
                auto complete = [shared](Result result) {
                    std::optional<Handler> taken;
                    std::function<void()> unwatch;
                    {
                        std::scoped_lock guard(shared->lock);
                        if (shared->handler) {
                            taken.emplace(std::move(*shared->handler));
                            shared->handler.reset();
                        }
                        unwatch = std::move(shared->unwatch);
                    }
                    if (unwatch)
                        unwatch();
                    if (!taken)
                        return;
                    auto executor = boost::asio::get_associated_executor(*taken);
                    boost::asio::post(
                        executor, [handler = std::move(*taken), result = std::move(result)]() mutable {
                            std::move(handler)(std::move(result));
                        });
                };
                auto stop = [complete, on_cancel, cancelled]() mutable {
                    on_cancel();
                    complete(cancelled());
                };
                if (slot.is_connected())
                    slot.assign([stop](boost::asio::cancellation_type) mutable { stop(); });
                if (watch) {
                    // Once stopped, the waiting coroutine may resume on another
                    // thread and free this initiation: call a watch of our own.
                    auto watching = std::move(watch);
                    auto unwatch = watching(stop);
                    std::unique_lock guard(shared->lock);
                    if (!shared->handler) {
                        // Stopped at once: the operation is not begun.
                        guard.unlock();
                        if (unwatch)
                            unwatch();
                        return;
                    }
                    shared->unwatch = std::move(unwatch);
                }
                // The initiation object may be gone once `complete` has run on
                // another thread, so `begin` runs from a copy of our own.
                auto start = std::move(begin);
                start(complete);
            },
            token);
    }

}

// Waits for the response head; cancelling the wait stops the exchange.
template <typename Token> auto async_head(Transfer& transfer, Token&& token, Watch watch)
{
    return detail::async_one_shot<HeadResult>(
        std::forward<Token>(token), [&transfer](auto complete) { transfer.on_head(std::move(complete)); },
        transfer.stopper(),
        [] {
            return HeadResult(std::unexpected(Error { "operation cancelled", {} }));
        },
        std::move(watch));
}

// Waits for the next piece of the body; cancelling the wait stops the exchange.
template <typename Token> auto async_read(Transfer& transfer, Token&& token, Watch watch)
{
    return detail::async_one_shot<ReadResult>(
        std::forward<Token>(token), [&transfer](auto complete) { transfer.on_read(std::move(complete)); },
        transfer.stopper(),
        [] {
            return ReadResult(std::unexpected(Error { "operation cancelled", {} }));
        },
        std::move(watch));
}

// The same without a watch. (No defaulted argument: callers await these, and
// a temporary made in an awaiting statement is not safe with GCC 12.)
template <typename Token> auto async_head(Transfer& transfer, Token&& token)
{
    return async_head(transfer, std::forward<Token>(token), Watch());
}

template <typename Token> auto async_read(Transfer& transfer, Token&& token)
{
    return async_read(transfer, std::forward<Token>(token), Watch());
}

}
