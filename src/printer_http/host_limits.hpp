// At most 6 requests per printer host between taking a permit and receiving
// the response head, over all ports of that host, and beside them at most 6
// commands (lanes.hpp). Each lane is its own first-come queue: a command
// waits only for other commands, never behind the reads queued for the host,
// and the reads keep their limit of 6 whatever the commands do. The map
// holds weak handles: a lane's semaphore lives while permits or waiters hold
// it, and entries whose lanes have both gone are pruned when a host needs a
// new semaphore. Thread: any.
#pragma once

#include "src/printer_http/lanes.hpp"
#include "src/printer_http/scope.hpp"
#include "src/printer_http/semaphore.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kelvora::printer_http {

inline constexpr std::size_t kPermitsPerHost = 6;
inline constexpr std::size_t kCommandPermitsPerHost = 6;

class HostLimits {
public:
    // A permit of the lane that `method` and `url` take (lane_of).
    boost::asio::awaitable<std::expected<Permit, std::string>> acquire(
        Url const& url, std::string_view method);
    // The same permit when it is free at once; a null permit when it must be waited for.
    std::expected<Permit, std::string> try_acquire(Url const& url, std::string_view method);
    std::size_t entries();
    // Requests of both lanes waiting for a permit of `host` now.
    std::size_t waiting(std::string const& host);

private:
    std::expected<std::shared_ptr<Semaphore>, std::string> lane(Url const& url, std::string_view method);

    struct Host {
        std::weak_ptr<Semaphore> bulk;
        std::weak_ptr<Semaphore> command;
        bool dead() const { return bulk.expired() && command.expired(); }
    };

    std::mutex m_lock;
    std::map<std::string, Host> m_hosts;
};

}
