// The Noise_IKpsk2_25519_ChaChaPoly_BLAKE2s handshake of WireGuard between
// one local static key and one peer static key: building and consuming the
// initiation and response bodies (everything but MAC1/MAC2, which belong to
// `cookie`). Produces the transport keys of a new session. Not thread-safe.
#pragma once

#include "plugins/vpn/wireguard/crypto.hpp"
#include "plugins/vpn/wireguard/messages.hpp"

#include <array>
#include <chrono>
#include <expected>
#include <optional>

namespace kelvora::vpn::wireguard {

using Tai64n = std::array<std::uint8_t, 12>;

// TAI64N label of a wall-clock time; nanoseconds are rounded down to a
// power-of-two granularity so the time of day cannot be read back finely.
Tai64n tai64n(std::chrono::system_clock::time_point time);

struct SessionKeys {
    Key send;
    Key receive;
    std::uint32_t local_index;
    std::uint32_t remote_index;
    bool initiator;
};

// What the responder keeps of a valid initiation until it answers.
struct ConsumedInitiation {
    std::uint32_t remote_index;
    Key peer_ephemeral;
    Key chaining_key;
    Key hash;
    Tai64n timestamp;
};

class NoiseHandshake {
public:
    NoiseHandshake(Key const& own_private, Key const& peer_public, std::optional<Key> const& preshared);
    ~NoiseHandshake();

    Key const& own_public() const { return m_own_public; }
    Key const& peer_public() const { return m_peer_public; }

    // Writes the initiation body (up to MAC1) and remembers the state
    // needed for the response. Replaces any initiation in flight.
    void create_initiation(
        std::uint32_t local_index, Tai64n const& timestamp, std::span<std::uint8_t> message);
    void clear_pending();

    // Consumes the body of a response to the pending initiation.
    std::expected<SessionKeys, WireGuardError> consume_response(std::span<const std::uint8_t> message);

    // Decrypts and authenticates an initiation from the peer. Replay of
    // timestamps is the caller's to judge.
    std::expected<ConsumedInitiation, WireGuardError> consume_initiation(
        std::span<const std::uint8_t> message) const;
    // Writes the response body (up to MAC1) and gives the session keys.
    SessionKeys create_response(
        ConsumedInitiation const& initiation, std::uint32_t local_index, std::span<std::uint8_t> message);

private:
    struct Pending {
        std::uint32_t local_index;
        Key ephemeral_private;
        Key chaining_key;
        Key hash;
    };

    Key m_own_private;
    Key m_own_public;
    Key m_peer_public;
    Key m_preshared {};
    std::optional<Key> m_static_shared;
    std::optional<Pending> m_pending;
};

}
