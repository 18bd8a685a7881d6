/*
 * Computes and checks the two MACs on handshake messages and carries the cookie between the two
 * sides. Both classes derive their keys from the receiver's public key, so a stamp made for a peer
 * verifies in the guard that holds that key as its own. The cookie travels from make_reply to
 * consume_reply and comes back as the key of MAC2.
 */
#include "plugins/vpn/wireguard/cookie.hpp"

#include <openssl/crypto.h>

#include <cstring>
#include <string_view>

namespace kelvora::vpn::wireguard {

namespace {

    Key labelled_key(std::string_view label, Key const& public_key)
    {
        return hash({ Bytes(reinterpret_cast<std::uint8_t const*>(label.data()), label.size()), public_key });
    }

    // Takes the same time wherever the first difference lies. The sizes are compared first because
    // the comparison reads a.size() bytes from both.
    bool equal(Bytes a, Bytes b)
    {
        return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
    }

}

CookieStamp::CookieStamp(Key const& peer_public)
    : m_mac1_key(labelled_key("mac1----", peer_public))
    , m_cookie_key(labelled_key("cookie--", peer_public))
{
}

// The message needs 32 bytes from mac1_offset on: with an offset of 116, MAC1 fills 116 to 131 and
// MAC2 starts at 132. MAC1 is written first because MAC2 covers it.
void CookieStamp::stamp(std::span<std::uint8_t> message, std::size_t mac1_offset, std::uint32_t sender_index,
    Clock::time_point now)
{
    Mac mac1 = mac(m_mac1_key, { message.first(mac1_offset) });
    std::memcpy(message.data() + mac1_offset, mac1.data(), mac1.size());
    m_last_mac1 = mac1;
    m_last_sender = sender_index;
    auto mac2_offset = mac1_offset + mac1.size();
    if (m_cookie && now - m_cookie_time < kCookieLifetime) {
        Mac mac2 = mac(*m_cookie, { message.first(mac2_offset) });
        std::memcpy(message.data() + mac2_offset, mac2.data(), mac2.size());
    } else {
        // Zeros replace whatever the buffer held when there is no cookie or it has reached 120
        // seconds.
        std::memset(message.data() + mac2_offset, 0, 16);
    }
}

std::expected<void, WireGuardError> CookieStamp::consume_reply(
    std::span<const std::uint8_t> reply, Clock::time_point now)
{
    if (!m_last_mac1)
        return std::unexpected(WireGuardError::UnexpectedPacket);
    if (read_le32(reply.subspan(cookie_reply::kReceiver)) != m_last_sender)
        return std::unexpected(WireGuardError::WrongIndex);
    Mac cookie;
    auto nonce = reply.subspan<cookie_reply::kNonce, kXNonceSize>();
    // The last MAC1 is the additional data, so the cookie opens only if the reply was made for
    // that very message. On failure the older cookie stays in place.
    if (!xaead_open(m_cookie_key, nonce, reply.subspan(cookie_reply::kCookie, 16 + kAeadTagSize),
            *m_last_mac1, cookie))
        return std::unexpected(WireGuardError::InvalidAeadTag);
    m_cookie = cookie;
    m_cookie_time = now;
    // One cookie per sent message: a replayed reply must not refresh it.
    m_last_mac1.reset();
    return {};
}

CookieGuard::CookieGuard(Key const& own_public)
    : m_mac1_key(labelled_key("mac1----", own_public))
    , m_cookie_key(labelled_key("cookie--", own_public))
{
}

bool CookieGuard::check_mac1(std::span<const std::uint8_t> message, std::size_t mac1_offset) const
{
    Mac expected = mac(m_mac1_key, { message.first(mac1_offset) });
    return equal(expected, message.subspan(mac1_offset, 16));
}

Mac CookieGuard::cookie_for(Bytes source, Clock::time_point now)
{
    // The secret is renewed on demand. Between renewals a source gets the same cookie each time,
    // so check_mac2 can recompute it and nothing is stored per sender.
    if (!m_have_secret || now - m_secret_time >= kCookieLifetime) {
        random_bytes(m_secret);
        m_secret_time = now;
        m_have_secret = true;
    }
    return mac(m_secret, { source });
}

bool CookieGuard::check_mac2(
    std::span<const std::uint8_t> message, std::size_t mac1_offset, Bytes source, Clock::time_point now)
{
    auto mac2_offset = mac1_offset + 16;
    Mac cookie = cookie_for(source, now);
    Mac expected = mac(cookie, { message.first(mac2_offset) });
    return equal(expected, message.subspan(mac2_offset, 16));
}

void CookieGuard::make_reply(std::span<const std::uint8_t> message, std::size_t mac1_offset,
    std::uint32_t sender_index, Bytes source, Clock::time_point now, std::span<std::uint8_t> reply)
{
    Mac cookie = cookie_for(source, now);
    write_le32(reply, static_cast<std::uint32_t>(MessageType::CookieReply));
    write_le32(reply.subspan(cookie_reply::kReceiver), sender_index);
    // This is a view into the reply, so the random nonce lands in the message itself and must be
    // filled before sealing uses it.
    auto nonce = reply.subspan<cookie_reply::kNonce, kXNonceSize>();
    random_bytes(nonce);
    xaead_seal(m_cookie_key, nonce, cookie, message.subspan(mac1_offset, 16),
        reply.subspan(cookie_reply::kCookie, 16 + kAeadTagSize));
}

}
