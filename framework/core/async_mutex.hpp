// A mutex that coroutines wait for without blocking a thread, handed over
// in arrival order; the guard releases it on every way out.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <functional>
#include <mutex>

namespace framework {

// Ownership is one flag and a queue of suspended waiters. The inner std::mutex is held only while
// these are examined or changed, never across a suspension. The mutex must stay at its address and
// outlive its guards and waiters, which keep a pointer to it.
class AsyncMutex {
public:
    class Guard {
    public:
        explicit Guard(AsyncMutex* owner)
            : m_owner(owner)
        {
        }
        // The source is emptied, so a moved-from guard does not release a second time.
        Guard(Guard&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr))
        {
        }
        Guard& operator=(Guard&&) = delete;
        ~Guard()
        {
            if (m_owner)
                m_owner->unlock();
        }

    private:
        AsyncMutex* m_owner;
    };

    boost::asio::awaitable<Guard> lock();

private:
    template <typename Token> auto async_lock(Token&& token)
    {
        return boost::asio::async_initiate<Token, void()>(
            [this](auto handler) {
                // Posting keeps the coroutine from resuming inside the code that granted the lock;
                // it continues on its own executor.
                auto resume = [handler = std::move(handler)]() mutable {
                    auto executor = boost::asio::get_associated_executor(handler);
                    boost::asio::post(executor, std::move(handler));
                };
                std::unique_lock guard(m_lock);
                if (m_locked) {
                    // The coroutine stays suspended until an unlock takes this entry from the
                    // queue.
                    m_waiters.emplace_back(std::move(resume));
                    return;
                }
                m_locked = true;
                guard.unlock();
                resume();
            },
            token);
    }

    void unlock()
    {
        std::unique_lock guard(m_lock);
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        // m_locked stays true during the handover, so a newcomer cannot overtake the waiter at the
        // front.
        auto next = std::move(m_waiters.front());
        m_waiters.pop_front();
        guard.unlock();
        next();
    }

    std::mutex m_lock; // guards the two below
    bool m_locked { false };
    std::deque<std::move_only_function<void()>> m_waiters;
};

inline boost::asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock()
{
    co_await async_lock(boost::asio::use_awaitable);
    co_return Guard(this);
}

}
