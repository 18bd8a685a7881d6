// A clock that stands still until the test moves it. A wait on it ends when
// the clock is moved to or past its time. `next_wake` waits until some work
// has begun a wait since the clock last moved: the sign that the work looked
// at the new time and went on.
#pragma once

#include "framework/core/clock.hpp"
#include "framework/net/async.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kelvora::testing {

class FakeClock final : public framework::Clock {
public:
    time_point now() const override
    {
        std::scoped_lock guard(m_lock);
        return m_now;
    }

    boost::asio::awaitable<bool> sleep_until(time_point at) const override
    {
        auto id = std::make_shared<std::atomic<std::uint64_t>>(0);
        auto begin = [this, at, id](auto complete) { *id = start(at, std::move(complete)); };
        auto forget = [this, id] { drop(*id); };
        auto cancelled = [] { return false; };
        co_return co_await framework::net::detail::async_one_shot<bool>(
            boost::asio::use_awaitable, std::move(begin), std::move(forget), std::move(cancelled));
    }

    // Moves the clock forward to `at` and ends the waits that are due; answers how many.
    std::size_t advance_to(time_point at)
    {
        std::vector<std::function<void(bool)>> due;
        {
            std::scoped_lock guard(m_lock);
            if (at < m_now)
                throw std::logic_error("a steady clock never goes back");
            m_now = at;
            ++m_moves;
            for (auto it = m_waits.begin(); it != m_waits.end();) {
                if (it->second.at <= m_now) {
                    due.push_back(std::move(it->second.complete));
                    it = m_waits.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& complete : due)
            complete(true);
        return due.size();
    }

    // The earliest time of a wait begun since the clock last moved, once
    // there is one; none when no wait begins within `limit` of real time.
    std::optional<time_point> next_wake(std::chrono::seconds limit = std::chrono::seconds(60)) const
    {
        std::unique_lock guard(m_lock);
        std::optional<time_point> earliest;
        auto found = [&] {
            earliest.reset();
            for (auto const& [id, wait] : m_waits)
                if (wait.moves == m_moves && (!earliest || wait.at < *earliest))
                    earliest = wait.at;
            return earliest.has_value();
        };
        m_changed.wait_for(guard, limit, found);
        return earliest;
    }

private:
    struct Wait {
        time_point at;
        std::uint64_t moves;
        std::function<void(bool)> complete;
    };

    template <typename Complete> std::uint64_t start(time_point at, Complete complete) const
    {
        {
            std::scoped_lock guard(m_lock);
            if (at > m_now) {
                auto id = ++m_next;
                m_waits.emplace(id, Wait { at, m_moves, std::move(complete) });
                m_changed.notify_all();
                return id;
            }
        }
        complete(true);
        return 0;
    }

    void drop(std::uint64_t id) const
    {
        std::scoped_lock guard(m_lock);
        m_waits.erase(id);
    }

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    time_point m_now { std::chrono::hours(1) };
    std::uint64_t m_moves { 0 };
    mutable std::uint64_t m_next { 0 };
    mutable std::map<std::uint64_t, Wait> m_waits;
};

}
