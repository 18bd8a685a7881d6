/*
 * Passes a returned permit straight to the first waiter, so the free count rises only when nobody
 * waits and a newcomer cannot overtake the queue. Waiters run after the lock is dropped, because
 * one that releases its permit at once would lock again.
 */
#include "src/printer_http/semaphore.hpp"

namespace kelvora::printer_http {

Permit& Permit::operator=(Permit&& other) noexcept
{
    if (this != &other) {
        release();
        m_owner = std::move(other.m_owner);
    }
    return *this;
}

void Permit::release()
{
    // The move empties `m_owner`, so a second release or the destructor gives nothing back.
    if (auto owner = std::move(m_owner))
        owner->give_back();
}

Permit Semaphore::try_acquire()
{
    std::scoped_lock guard(m_lock);
    if (m_available == 0 || !m_waiters.empty())
        return Permit();
    --m_available;
    return Permit(shared_from_this());
}

void Semaphore::enqueue(std::uint64_t ticket, std::function<void(Permit)> waiter)
{
    std::unique_lock guard(m_lock);
    if (m_available > 0 && m_waiters.empty()) {
        --m_available;
        guard.unlock();
        waiter(Permit(shared_from_this()));
        return;
    }
    m_waiters.emplace_back(ticket, std::move(waiter));
}

// Does nothing when the ticket has already been served.
void Semaphore::leave(std::uint64_t ticket)
{
    std::scoped_lock guard(m_lock);
    std::erase_if(m_waiters, [ticket](auto const& w) { return w.first == ticket; });
}

void Semaphore::give_back()
{
    std::function<void(Permit)> next;
    {
        std::scoped_lock guard(m_lock);
        if (m_waiters.empty()) {
            ++m_available;
            return;
        }
        next = std::move(m_waiters.front().second);
        m_waiters.pop_front();
    }
    next(Permit(shared_from_this()));
}

}
