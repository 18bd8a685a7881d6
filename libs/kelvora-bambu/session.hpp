// The fixed choices of a printer's MQTT session: where to connect, how to
// log in, the client identity and limits, and how a lost session is shown.
// Pure; any thread.
#pragma once

#include "libs/kelvora-bambu/state.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kelvora_bambu::bambu::session {

inline constexpr std::uint16_t default_port = 8883;
// The user name printers accept for LAN access.
inline constexpr std::string_view user_name = "bblp";
inline constexpr std::uint16_t keep_alive_seconds = 15;
inline constexpr std::size_t max_incoming_packet = 1 << 20;
inline constexpr std::size_t max_outgoing_packet = 64 << 10;
inline constexpr std::size_t request_capacity = 16;

struct SessionConfig {
    std::string host;
    std::string serial;
    std::string access_code;
};

// The trimmed host text and a final ":port" when it reads as one, else 8883.
std::pair<std::string, std::uint16_t> endpoint(std::string_view host);

// "qv-" + the last eight letters and digits of the serial + "-" + the clock's
// nanoseconds within the second as eight hexadecimal digits.
std::string client_id(std::string_view serial, std::uint32_t subsecond_nanos);
std::uint32_t subsecond_nanos_now();

// The session state shown for an error text ending a session.
state::Connection classify_disconnect(std::string_view text);

}
