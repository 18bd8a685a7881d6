/*
 * Implements the clock interface with the system's monotonic clock and Asio timers, through one
 * shared instance without state.
 */
#include "framework/core/clock.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace framework {

namespace {

    class SteadyClock final : public Clock {
    public:
        time_point now() const override { return std::chrono::steady_clock::now(); }

        boost::asio::awaitable<bool> sleep_until(time_point at) const override
        {
            boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, at);
            // as_tuple hands back the error instead of throwing, so cancellation becomes false. A
            // time already past completes without a delay.
            auto [error] = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
            co_return !error;
        }
    };

}

Clock const& steady_clock()
{
    static SteadyClock const clock;
    return clock;
}

}
