// MAC1/MAC2 and cookie replies, the protocol's defence against handshake
// floods. `CookieStamp` is the sending side (it stamps our handshake
// messages and takes cookies the peer hands us); `CookieGuard` is the
// receiving side (it checks MACs and makes cookie replies when under load).
// Neither is thread-safe.
#pragma once

#include "plugins/vpn/wireguard/crypto.hpp"
#include "plugins/vpn/wireguard/messages.hpp"

#include <chrono>
#include <expected>
#include <optional>

namespace kelvora::vpn::wireguard {

using Clock = std::chrono::steady_clock;

// Cookies are valid for two minutes, and the secret behind them rotates
// at that pace.
constexpr auto kCookieLifetime = std::chrono::seconds(120);

class CookieStamp {
public:
    explicit CookieStamp(Key const& peer_public);

    // Writes MAC1 and, with a fresh cookie, MAC2 into a handshake message
    // whose MAC1 sits at `mac1_offset`; remembers MAC1 for the reply check.
    void stamp(std::span<std::uint8_t> message, std::size_t mac1_offset, std::uint32_t sender_index,
        Clock::time_point now);
    // Takes the cookie from a reply to the last stamped message.
    std::expected<void, WireGuardError> consume_reply(
        std::span<const std::uint8_t> reply, Clock::time_point now);

private:
    Key m_mac1_key;
    Key m_cookie_key;
    std::optional<Mac> m_last_mac1;
    std::uint32_t m_last_sender { 0 };
    std::optional<Mac> m_cookie;
    Clock::time_point m_cookie_time {};
};

class CookieGuard {
public:
    explicit CookieGuard(Key const& own_public);

    bool check_mac1(std::span<const std::uint8_t> message, std::size_t mac1_offset) const;
    // `source` is the sender's address as bytes (empty when unknown).
    bool check_mac2(
        std::span<const std::uint8_t> message, std::size_t mac1_offset, Bytes source, Clock::time_point now);
    // A cookie reply to `message`, sent back to its sender index.
    void make_reply(std::span<const std::uint8_t> message, std::size_t mac1_offset,
        std::uint32_t sender_index, Bytes source, Clock::time_point now, std::span<std::uint8_t> reply);

private:
    Mac cookie_for(Bytes source, Clock::time_point now);

    Key m_mac1_key;
    Key m_cookie_key;
    Key m_secret {};
    Clock::time_point m_secret_time {};
    bool m_have_secret { false };
};

}
