// Reading one SSDP NOTIFY datagram of a Bambu Lab printer into a Notice.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvora_bambu::bambu::ssdp {

// The printer's connection mode; JSON "cloud", "lan", "unknown".
enum class Mode { Cloud, Lan, Unknown };

std::string_view mode_name(Mode mode);

inline constexpr std::size_t max_datagram = 4096;

struct Notice {
    std::string serial;
    std::string model_code;
    std::optional<std::string> device_name;
    std::optional<std::string> firmware;
    std::uint32_t host { 0 }; // IPv4, host byte order
    Mode mode { Mode::Unknown };
    std::optional<bool> bound;

    bool operator==(Notice const&) const = default;
};

// `source` is the sender's IPv4 address in host byte order, none when the
// sender was not IPv4. Anything that is not a well-formed announcement of a
// printer in the printer ranges gives nothing.
std::optional<Notice> parse_notify(
    std::span<std::uint8_t const> datagram, std::optional<std::uint32_t> source);

std::string format_ipv4(std::uint32_t host_order_address);

}
