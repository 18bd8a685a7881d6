/*
 * Copies the counters with one relaxed load each; they are not read as a unit, so a snapshot
 * during a tick may mix old and new figures.
 */
#include "plugins/vpn/tunnel/stats.hpp"

namespace kelvora::vpn::tunnel {

config::RuntimeStatus TunnelStats::snapshot(std::string interface, std::string endpoint) const
{
    config::RuntimeStatus out;
    out.interface = std::move(interface);
    out.handshake_age_sec = handshake_age.load(std::memory_order_relaxed);
    out.rx_bytes = rx_bytes.load(std::memory_order_relaxed);
    out.tx_bytes = tx_bytes.load(std::memory_order_relaxed);
    out.endpoint = std::move(endpoint);
    return out;
}

}
