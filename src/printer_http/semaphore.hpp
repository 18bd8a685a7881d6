// A counting semaphore whose waiters are served in arrival order. A waiter
// that is cancelled leaves the queue and takes no permit. Thread: any.
#pragma once

#include "framework/net/async.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kelvora::printer_http {

class Semaphore;

// Holds one permit, and the semaphore alive, until dropped.
class Permit {
public:
    Permit() = default;
    explicit Permit(std::shared_ptr<Semaphore> owner)
        : m_owner(std::move(owner))
    {
    }
    Permit(Permit&&) noexcept = default;
    Permit& operator=(Permit&& other) noexcept;
    ~Permit() { release(); }
    void release();
    explicit operator bool() const { return m_owner != nullptr; }

private:
    std::shared_ptr<Semaphore> m_owner;
};

class Semaphore : public std::enable_shared_from_this<Semaphore> {
public:
    explicit Semaphore(std::size_t permits)
        : m_available(permits)
    {
    }

    // Completes with a permit; the permit is null when the wait was cancelled.
    template <typename Token> auto async_acquire(Token&& token, framework::net::Watch watch)
    {
        auto self = shared_from_this();
        auto ticket = next_ticket();
        return framework::net::detail::async_one_shot<Permit>(
            std::forward<Token>(token),
            [self, ticket](auto complete) { self->enqueue(ticket, std::move(complete)); },
            [self, ticket] { self->leave(ticket); }, [] { return Permit(); }, std::move(watch));
    }

    template <typename Token> auto async_acquire(Token&& token)
    {
        return async_acquire(std::forward<Token>(token), framework::net::Watch());
    }

    // A permit when one is free and nobody waits; a null permit otherwise.
    Permit try_acquire();

    // How many wait in the queue now.
    std::size_t waiting()
    {
        std::scoped_lock guard(m_lock);
        return m_waiters.size();
    }

private:
    friend class Permit;
    std::uint64_t next_ticket()
    {
        std::scoped_lock guard(m_lock);
        return ++m_next;
    }
    void enqueue(std::uint64_t ticket, std::function<void(Permit)> waiter);
    void leave(std::uint64_t ticket);
    void give_back();

    std::mutex m_lock;
    std::size_t m_available;
    std::uint64_t m_next { 0 };
    std::deque<std::pair<std::uint64_t, std::function<void(Permit)>>> m_waiters;
};

}
