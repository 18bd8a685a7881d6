/*
 * Runs both sides of the handshake by carrying two running values, a chaining key and a transcript
 * hash, through the same sequence of steps at each end. An initiator calls create_initiation,
 * which keeps its state in m_pending, and then consume_response, which finishes from that state. A
 * responder calls consume_initiation and hands the result to create_response. Each sealed field is
 * authenticated against the hash so far, so a difference in keys, order or bytes makes a tag check
 * fail. The MAC fields are left zero for the caller to fill.
 */
#include "plugins/vpn/wireguard/noise.hpp"

#include <openssl/crypto.h>

#include <chrono>
#include <cstring>
#include <string_view>

namespace kelvora::vpn::wireguard {

namespace {

    // Both strings are hashed byte for byte into the starting state, so changing a single
    // character would make handshakes fail against standard peers.
    constexpr std::string_view kConstruction = "Noise_IKpsk2_25519_ChaChaPoly_BLAKE2s";
    constexpr std::string_view kIdentifier = "WireGuard v1 zx2c4 Jason@zx2c4.com";

    // Covers the characters without a terminating NUL and only borrows them, so the string must
    // outlive the result.
    Bytes text(std::string_view s) { return { reinterpret_cast<std::uint8_t const*>(s.data()), s.size() }; }

    Key const& initial_chaining_key()
    {
        // A function-local static is initialised once even if several threads arrive together, and
        // later handshakes reuse it.
        static Key const key = hash({ text(kConstruction) });
        return key;
    }

    Key const& initial_hash()
    {
        static Key const h = hash({ initial_chaining_key(), text(kIdentifier) });
        return h;
    }

    // Hashes the old value together with the new data, so the result depends on everything mixed
    // in so far and on its order.
    void mix_hash(Key& h, Bytes data) { h = hash({ h, data }); }

    Key generate_private()
    {
        // Raw random bytes are enough, because X25519 itself fixes the required bits of the scalar
        // when it is used.
        Key key;
        random_bytes(key);
        return key;
    }

}

// Packs eight bytes of seconds and four of nanoseconds, both big-endian, so comparing two labels
// byte by byte compares their times. Calls within the same rounding step give equal labels.
Tai64n tai64n(std::chrono::system_clock::time_point time)
{
    auto now = time.time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now);
    // Only the part below one second is left here. Clearing its low 24 bits turns 20,000,000 ns
    // into 16,777,216, which is written out as 01 00 00 00.
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds).count();
    // Granularity of 2^24 ns (~16.8 ms), as other implementations whiten it.
    nanos &= ~((std::int64_t(1) << 24) - 1);
    // TAI64 places the start of 1970 at 2^62; the constant adds a fixed 10 seconds to that, and no
    // leap seconds are applied.
    std::uint64_t label = 0x400000000000000aULL + static_cast<std::uint64_t>(seconds.count());
    Tai64n out;
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(label >> (56 - 8 * i));
    for (int i = 0; i < 4; ++i)
        out[8 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(nanos) >> (24 - 8 * i));
    return out;
}

// The secret shared by the two static keys never changes, so it is computed once here and reused
// by each handshake. It stays empty for a low-order peer key, and consume_initiation then refuses
// the message.
NoiseHandshake::NoiseHandshake(
    Key const& own_private, Key const& peer_public, std::optional<Key> const& preshared)
    : m_own_private(own_private)
    , m_own_public(x25519_public(own_private))
    , m_peer_public(peer_public)
    , m_static_shared(x25519(own_private, peer_public))
{
    if (preshared)
        m_preshared = *preshared;
}

NoiseHandshake::~NoiseHandshake()
{
    wipe(m_own_private);
    wipe(m_preshared);
    if (m_static_shared)
        wipe(*m_static_shared);
    clear_pending();
}

void NoiseHandshake::clear_pending()
{
    // The wipes must come before reset, which ends the object's lifetime without clearing its
    // bytes.
    if (m_pending) {
        wipe(m_pending->ephemeral_private);
        wipe(m_pending->chaining_key);
        m_pending.reset();
    }
}

void NoiseHandshake::create_initiation(
    std::uint32_t local_index, Tai64n const& timestamp, std::span<std::uint8_t> message)
{
    clear_pending();
    Pending state { local_index, generate_private(), initial_chaining_key(), initial_hash() };
    Key key;
    mix_hash(state.hash, m_peer_public);

    std::memset(message.data(), 0, initiation::kSize);
    write_le32(message, static_cast<std::uint32_t>(MessageType::HandshakeInitiation));
    write_le32(message.subspan(initiation::kSender), local_index);

    Key ephemeral_public = x25519_public(state.ephemeral_private);
    std::memcpy(message.data() + initiation::kEphemeral, ephemeral_public.data(), 32);
    kdf1(state.chaining_key, ephemeral_public, state.chaining_key);
    mix_hash(state.hash, ephemeral_public);

    // A low-order peer key gives no shared secret; zeros keep the message
    // well-formed and the peer simply never accepts it.
    Key es = x25519(state.ephemeral_private, m_peer_public).value_or(Key {});
    kdf2(state.chaining_key, es, state.chaining_key, key);
    auto sealed_static = message.subspan(initiation::kStatic, 32 + kAeadTagSize);
    // Counter 0 does not repeat under a key here, as each key is freshly derived and seals one
    // field. The associated data is the hash before this field; the field is mixed in only
    // afterwards, and the receiver must keep the same order.
    aead_seal(key, 0, m_own_public, state.hash, sealed_static);
    mix_hash(state.hash, sealed_static);

    Key ss = m_static_shared.value_or(Key {});
    kdf2(state.chaining_key, ss, state.chaining_key, key);
    auto sealed_time = message.subspan(initiation::kTimestamp, timestamp.size() + kAeadTagSize);
    aead_seal(key, 0, timestamp, state.hash, sealed_time);
    mix_hash(state.hash, sealed_time);

    wipe(key);
    wipe(es);
    m_pending = state;
}

// Works on copies of the pending chaining key and hash, so a response that fails leaves m_pending
// untouched and the genuine one can still be consumed. Success clears it, so a response is
// accepted once.
std::expected<SessionKeys, WireGuardError> NoiseHandshake::consume_response(
    std::span<const std::uint8_t> message)
{
    if (!m_pending)
        return std::unexpected(WireGuardError::UnexpectedPacket);
    if (read_le32(message.subspan(response::kReceiver)) != m_pending->local_index)
        return std::unexpected(WireGuardError::WrongIndex);

    Key chaining_key = m_pending->chaining_key;
    Key h = m_pending->hash;
    Key ephemeral;
    std::memcpy(ephemeral.data(), message.data() + response::kEphemeral, 32);
    kdf1(chaining_key, ephemeral, chaining_key);
    mix_hash(h, ephemeral);

    auto ee = x25519(m_pending->ephemeral_private, ephemeral);
    auto se = x25519(m_own_private, ephemeral);
    if (!ee || !se)
        return std::unexpected(WireGuardError::WrongKey);
    kdf1(chaining_key, *ee, chaining_key);
    kdf1(chaining_key, *se, chaining_key);

    Key tau, key;
    kdf3(chaining_key, m_preshared, chaining_key, tau, key);
    mix_hash(h, tau);
    auto sealed_empty = message.subspan(response::kEmpty, kAeadTagSize);
    // This field has no plaintext, just 16 tag bytes. Opening it shows that the peer derived the
    // same keys from the same transcript.
    if (!aead_open(key, 0, sealed_empty, h, {}))
        return std::unexpected(WireGuardError::InvalidAeadTag);

    SessionKeys keys {};
    // The first output is the initiator's sending key. create_response takes the two outputs in
    // the opposite order, so one end's send key is the other's receive key.
    kdf2(chaining_key, {}, keys.send, keys.receive);
    keys.local_index = m_pending->local_index;
    keys.remote_index = read_le32(message.subspan(response::kSender));
    keys.initiator = true;
    wipe(chaining_key);
    wipe(key);
    clear_pending();
    return keys;
}

// Changes no member, so a rejected initiation leaves an exchange of our own in flight intact.
std::expected<ConsumedInitiation, WireGuardError> NoiseHandshake::consume_initiation(
    std::span<const std::uint8_t> message) const
{
    ConsumedInitiation out {};
    out.remote_index = read_le32(message.subspan(initiation::kSender));
    out.chaining_key = initial_chaining_key();
    out.hash = initial_hash();
    mix_hash(out.hash, m_own_public);

    std::memcpy(out.peer_ephemeral.data(), message.data() + initiation::kEphemeral, 32);
    kdf1(out.chaining_key, out.peer_ephemeral, out.chaining_key);
    mix_hash(out.hash, out.peer_ephemeral);

    auto es = x25519(m_own_private, out.peer_ephemeral);
    if (!es)
        return std::unexpected(WireGuardError::WrongKey);
    Key key;
    kdf2(out.chaining_key, *es, out.chaining_key, key);
    auto sealed_static = message.subspan(initiation::kStatic, 32 + kAeadTagSize);
    Key peer_static;
    if (!aead_open(key, 0, sealed_static, out.hash, peer_static))
        return std::unexpected(WireGuardError::InvalidAeadTag);
    // Opening the field shows only that the sender knew our public key, so the key inside is still
    // compared with the configured peer. CRYPTO_memcmp takes the same time wherever the bytes
    // differ.
    if (CRYPTO_memcmp(peer_static.data(), m_peer_public.data(), 32) != 0)
        return std::unexpected(WireGuardError::WrongKey);
    mix_hash(out.hash, sealed_static);

    if (!m_static_shared)
        return std::unexpected(WireGuardError::WrongKey);
    // This key also depends on the secret between the two static keys, so a timestamp that opens
    // ties the message to the configured peer.
    kdf2(out.chaining_key, *m_static_shared, out.chaining_key, key);
    auto sealed_time = message.subspan(initiation::kTimestamp, out.timestamp.size() + kAeadTagSize);
    if (!aead_open(key, 0, sealed_time, out.hash, out.timestamp))
        return std::unexpected(WireGuardError::InvalidAeadTag);
    mix_hash(out.hash, sealed_time);
    wipe(key);
    return out;
}

SessionKeys NoiseHandshake::create_response(
    ConsumedInitiation const& initiation, std::uint32_t local_index, std::span<std::uint8_t> message)
{
    Key chaining_key = initiation.chaining_key;
    Key h = initiation.hash;
    std::memset(message.data(), 0, response::kSize);
    write_le32(message, static_cast<std::uint32_t>(MessageType::HandshakeResponse));
    write_le32(message.subspan(response::kSender), local_index);
    write_le32(message.subspan(response::kReceiver), initiation.remote_index);

    Key ephemeral_private = generate_private();
    Key ephemeral_public = x25519_public(ephemeral_private);
    std::memcpy(message.data() + response::kEphemeral, ephemeral_public.data(), 32);
    kdf1(chaining_key, ephemeral_public, chaining_key);
    mix_hash(h, ephemeral_public);

    // The initiator's keys were checked when the initiation was consumed,
    // so both exchanges succeed.
    kdf1(chaining_key, x25519(ephemeral_private, initiation.peer_ephemeral).value_or(Key {}), chaining_key);
    // The order must match consume_response: ephemeral with ephemeral first, then our ephemeral
    // with the peer's static key. Swapping them would give a different chaining key.
    kdf1(chaining_key, x25519(ephemeral_private, m_peer_public).value_or(Key {}), chaining_key);

    Key tau, key;
    kdf3(chaining_key, m_preshared, chaining_key, tau, key);
    mix_hash(h, tau);
    aead_seal(key, 0, {}, h, message.subspan(response::kEmpty, kAeadTagSize));

    SessionKeys keys {};
    kdf2(chaining_key, {}, keys.receive, keys.send);
    keys.local_index = local_index;
    keys.remote_index = initiation.remote_index;
    keys.initiator = false;
    wipe(ephemeral_private);
    wipe(chaining_key);
    wipe(key);
    return keys;
}

}
