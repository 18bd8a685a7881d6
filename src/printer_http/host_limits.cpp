#include "host_limits.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace kelvora::printer_http {

boost::asio::awaitable<std::expected<Permit, std::string>> HostLimits::acquire(Url const& url)
{
    if (url.host_kind == Url::HostKind::None || url.host.empty())
        co_return std::unexpected("Invalid URL: missing host");
    std::shared_ptr<Semaphore> semaphore;
    {
        std::scoped_lock guard(m_lock);
        if (auto found = m_hosts.find(url.host); found != m_hosts.end())
            semaphore = found->second.lock();
        if (!semaphore) {
            std::erase_if(m_hosts, [](auto const& entry) { return entry.second.expired(); });
            semaphore = std::make_shared<Semaphore>(kPermitsPerHost);
            m_hosts[url.host] = semaphore;
        }
    }
    co_return co_await semaphore->async_acquire(boost::asio::use_awaitable);
}

std::size_t HostLimits::entries()
{
    std::scoped_lock guard(m_lock);
    return m_hosts.size();
}

}
