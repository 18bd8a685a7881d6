// At most 6 requests per printer host between taking a permit and receiving
// the response head, over all ports of that host. The map holds weak handles:
// a host's semaphore lives while permits or waiters hold it, and dead entries
// are pruned when a host needs a new semaphore. Thread: any.
#pragma once

#include "scope.hpp"
#include "semaphore.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kelvora::printer_http {

inline constexpr std::size_t kPermitsPerHost = 6;

class HostLimits {
public:
    boost::asio::awaitable<std::expected<Permit, std::string>> acquire(Url const& url);
    std::size_t entries();

private:
    std::mutex m_lock;
    std::map<std::string, std::weak_ptr<Semaphore>> m_hosts;
};

}
