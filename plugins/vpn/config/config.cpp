#include "config.hpp"

#include <nlohmann/json.hpp>

namespace kelvora::vpn::config {

void to_json(nlohmann::ordered_json& out, VPNStatus const& status)
{
    switch (status.kind) {
    case VPNStatus::Kind::Disconnected: out = "Disconnected"; return;
    case VPNStatus::Kind::Connecting: out = "Connecting"; return;
    case VPNStatus::Kind::Connected: out = "Connected"; return;
    case VPNStatus::Kind::Disconnecting: out = "Disconnecting"; return;
    case VPNStatus::Kind::Error: out = { { "Error", { { "message", status.message } } } }; return;
    }
}

void to_json(nlohmann::ordered_json& out, RuntimeStatus const& status)
{
    out = nlohmann::ordered_json::object();
    out["interface"] = status.interface;
    out["handshake_age_sec"] = status.handshake_age_sec;
    out["rx_bytes"] = status.rx_bytes;
    out["tx_bytes"] = status.tx_bytes;
    out["endpoint"] = status.endpoint;
    if (status.raw)
        out["raw"] = *status.raw;
}

}
