// The SSH tunnel: a listener on 127.0.0.1 (port 2222, else one the system
// picks) whose connections are each carried over a WebSocket to the
// printer's secure proxy at "<base>/quorvane/ssh", the bytes unchanged in
// binary messages, with the user's bearer token. One listener at a time: a
// new open closes the previous one. The listener closes by itself once no
// traffic has passed for the idle limit; connections already made run on.
// A close the user did not ask for (the idle limit, a failed accept) is
// reported once through the open's `OnClosed`, sent to the page as
// "ssh-tunnel-closed" {port, reason}. Diagnostic lines ("ssh: …") go to
// standard error.
// Threads: coroutines on the shared runtime; the slot has its own lock.
#pragma once

#include "framework/core/clock.hpp"
#include "framework/core/result.hpp"
#include "framework/core/task.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kelvora::ssh_tunnel {

struct TunnelInfo {
    std::uint16_t port { 0 };
};
void to_json(nlohmann::json& out, TunnelInfo const& info);

struct Settings {
    std::uint16_t preferred_port { 2222 };
    std::chrono::milliseconds idle_limit { std::chrono::minutes(15) };
    // A CA file trusted for "wss" besides the system's store; empty: none.
    std::string extra_ca_file;
};

inline constexpr char kClosedEvent[] = "ssh-tunnel-closed";

enum class CloseReason {
    idle, // nothing passed for the idle limit
    error, // accepting failed
};

struct Closed {
    std::uint16_t port { 0 };
    CloseReason reason { CloseReason::idle };
};
// {"port":2222,"reason":"idle"}; the reason "idle" or "error".
void to_json(nlohmann::json& out, Closed const& closed);

// Runs on the runtime, once per listener at most; never for a close the user asked for.
using OnClosed = std::function<void(Closed const&)>;

// "http://h:1/" → "ws://h:1/quorvane/ssh"; "https://…" → "wss://…".
std::string ws_url(std::string_view base);

// `clock`: what the idle limit is measured on; it outlives the listener.
framework::Task<framework::Result<TunnelInfo>> open_ssh_tunnel(std::string const& base_url,
    std::string const& token, Settings const& settings, OnClosed on_closed,
    framework::Clock const& clock = framework::steady_clock());
// Closes the listener (if any) before it answers, without a report; connections run on.
framework::Task<void> close_ssh_tunnel();

}
