/*
 * Hands out permits per host and lane from semaphores that the map refers to only weakly.
 * `acquire` and `try_acquire` both find their semaphore through `lane`, then take the permit
 * outside the map's mutex.
 */
#include "src/printer_http/host_limits.hpp"
#include "framework/core/result.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace kelvora::printer_http {

std::expected<std::shared_ptr<Semaphore>, std::string> HostLimits::lane(
    Url const& url, std::string_view method)
{
    if (url.host_kind == Url::HostKind::None || url.host.empty())
        return std::unexpected("Invalid URL: missing host");
    bool command = lane_of(method, url) == Lane::Command;
    std::shared_ptr<Semaphore> semaphore;
    {
        std::scoped_lock guard(m_lock);
        // A weak handle whose semaphore is gone locks to null and is treated like a lane never
        // used.
        if (auto found = m_hosts.find(url.host); found != m_hosts.end())
            semaphore = (command ? found->second.command : found->second.bulk).lock();
        if (!semaphore) {
            // Pruning happens only when a semaphore must be made, so lookups of a busy lane skip
            // the scan.
            std::erase_if(
                m_hosts, [&](auto const& entry) { return entry.first != url.host && entry.second.dead(); });
            semaphore = std::make_shared<Semaphore>(command ? kCommandPermitsPerHost : kPermitsPerHost);
            auto& host = m_hosts[url.host];
            (command ? host.command : host.bulk) = semaphore;
        }
    }
    return semaphore;
}

boost::asio::awaitable<std::expected<Permit, std::string>> HostLimits::acquire(
    Url const& url, std::string_view method)
{
    auto semaphore = CO_TRY(lane(url, method));
    // The local `semaphore` keeps the lane alive during the wait, as the map does not own it.
    co_return co_await semaphore->async_acquire(boost::asio::use_awaitable);
}

std::expected<Permit, std::string> HostLimits::try_acquire(Url const& url, std::string_view method)
{
    auto semaphore = TRY(lane(url, method));
    return semaphore->try_acquire();
}

std::size_t HostLimits::waiting(std::string const& host)
{
    std::scoped_lock guard(m_lock);
    auto found = m_hosts.find(host);
    if (found == m_hosts.end())
        return 0;
    std::size_t count = 0;
    for (auto const& lane : { found->second.bulk.lock(), found->second.command.lock() }) {
        if (lane)
            count += lane->waiting();
    }
    return count;
}

std::size_t HostLimits::entries()
{
    std::scoped_lock guard(m_lock);
    // May include hosts whose lanes are both gone but not yet pruned.
    return m_hosts.size();
}

}
