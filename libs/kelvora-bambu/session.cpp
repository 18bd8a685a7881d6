/*
 * Turns the raw settings of one printer connection into what an MQTT client needs, and turns the
 * error text of an ended session into a state to show. The functions keep nothing between calls,
 * and only the clock reader depends on anything but its arguments. Its result is meant to be
 * passed to the client id builder, which keeps that builder repeatable for given inputs.
 */
#include "libs/kelvora-bambu/session.hpp"

#include "libs/common/text/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace kelvora_bambu::bambu::session {

namespace {

    bool is_alnum(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    // Accepts one leading plus and then digits only. The range check runs inside the loop, so the
    // value never exceeds 655359 before it is refused and cannot overflow.
    std::optional<std::uint16_t> port_of(std::string_view text)
    {
        if (text.starts_with('+'))
            text.remove_prefix(1);
        if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::uint32_t value = 0;
        for (char c : text) {
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            if (value > 65535)
                return std::nullopt;
        }
        return static_cast<std::uint16_t>(value);
    }

}

std::pair<std::string, std::uint16_t> endpoint(std::string_view host)
{
    auto trimmed = kelvora::text::trim(host);
    auto colon = trimmed.rfind(':');
    // Text with more than one colon, such as fe80::1, stays whole, because its last group cannot
    // be told from a port.
    if (colon == std::string_view::npos || trimmed.substr(0, colon).find(':') != std::string_view::npos)
        return { std::string(trimmed), default_port };
    auto port = port_of(trimmed.substr(colon + 1));
    if (!port)
        return { std::string(trimmed), default_port };
    return { std::string(trimmed.substr(0, colon)), *port };
}

std::string client_id(std::string_view serial, std::uint32_t subsecond_nanos)
{
    std::string tail;
    // Walks from the end but inserts at the front, so the order is kept: 01P00A123456789 gives
    // 23456789.
    for (auto it = serial.rbegin(); it != serial.rend() && tail.size() < 8; ++it) {
        if (is_alnum(*it))
            tail.insert(tail.begin(), *it);
    }
    return fmt::format("qv-{}-{:08x}", tail, subsecond_nanos);
}

std::uint32_t subsecond_nanos_now()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock before the epoch would give a negative remainder, which the cast would wrap to a
    // huge value.
    if (since.count() < 0)
        return 0;
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000);
}

state::Connection classify_disconnect(std::string_view text)
{
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(),
        [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    // Tested first, so a text that also mentions a password still reads as DeveloperModeOff.
    if (lowered.find("verification failed") != std::string::npos)
        return state::Connection::DeveloperModeOff;
    if (lowered.find("password") != std::string::npos || lowered.find("not authorized") != std::string::npos)
        return state::Connection::Unauthorized;
    return state::Connection::Offline;
}

}
