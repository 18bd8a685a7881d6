// The VPN plugin's way to the operating system: one backend with five
// asynchronous operations. Callers await them on the shared runtime; a
// backend may complete them without suspending.
#pragma once

#include "plugins/vpn/config/config.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace kelvora::vpn::platform {

// The routes put in force, or nothing when a tunnel was already running.
using StartResult = std::expected<std::optional<std::vector<std::string>>, std::string>;

class VPNBackend {
public:
    virtual ~VPNBackend() = default;

    virtual boost::asio::awaitable<StartResult> start(config::WgConfig const& config) = 0;
    virtual boost::asio::awaitable<std::expected<void, std::string>> stop() = 0;
    virtual boost::asio::awaitable<std::expected<config::VPNStatus, std::string>> status() = 0;
    virtual boost::asio::awaitable<std::expected<config::RuntimeStatus, std::string>> runtime_status() = 0;
    virtual boost::asio::awaitable<bool> is_available() = 0;
};

}
