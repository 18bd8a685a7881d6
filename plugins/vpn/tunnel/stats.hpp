// Counters of a running tunnel: written by the tunnel thread at timer
// ticks, read by anyone without a lock.
#pragma once

#include "plugins/vpn/config/config.hpp"

#include <atomic>
#include <cstdint>
#include <string>

namespace kelvora::vpn::tunnel {

struct TunnelStats {
    // Whole seconds since the last completed handshake; -1 when none.
    std::atomic<std::int64_t> handshake_age { -1 };
    std::atomic<std::uint64_t> rx_bytes { 0 };
    std::atomic<std::uint64_t> tx_bytes { 0 };

    config::RuntimeStatus snapshot(std::string interface, std::string endpoint) const;
};

}
