// Cryptographic primitives of the WireGuard protocol: BLAKE2s hashing and
// MACs, the HMAC-based KDF, X25519, ChaCha20-Poly1305 and XChaCha20-Poly1305.
// OpenSSL 3 provides all but XChaCha20-Poly1305, which comes from libsodium.
// Every function is safe to call from any thread; `AeadKey` is not shared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>

namespace kelvora::vpn::wireguard {

using Key = std::array<std::uint8_t, 32>;
using Mac = std::array<std::uint8_t, 16>;
using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kAeadTagSize = 16;
constexpr std::size_t kXNonceSize = 24;

// BLAKE2s-256 over the concatenation of the parts.
Key hash(std::initializer_list<Bytes> parts);
// HMAC-BLAKE2s-256 over the concatenation of the parts.
Key hmac(Bytes key, std::initializer_list<Bytes> parts);
// Keyed BLAKE2s with a 16-byte output (MAC1, MAC2 and cookies).
Mac mac(Bytes key, std::initializer_list<Bytes> parts);

void kdf1(Bytes chaining_key, Bytes input, Key& t1);
void kdf2(Bytes chaining_key, Bytes input, Key& t1, Key& t2);
void kdf3(Bytes chaining_key, Bytes input, Key& t1, Key& t2, Key& t3);

void random_bytes(std::span<std::uint8_t> out);
Key x25519_public(Key const& private_key);
// Fails on a low-order peer key (an all-zero shared secret).
std::optional<Key> x25519(Key const& private_key, Key const& public_key);

// One-shot ChaCha20-Poly1305 with a 64-bit counter nonce, used by the
// handshake. `out` must hold the plaintext plus the tag.
void aead_seal(Key const& key, std::uint64_t counter, Bytes plaintext, Bytes ad, std::span<std::uint8_t> out);
bool aead_open(
    Key const& key, std::uint64_t counter, Bytes ciphertext, Bytes ad, std::span<std::uint8_t> out);

void xaead_seal(Key const& key, std::span<const std::uint8_t, kXNonceSize> nonce, Bytes plaintext, Bytes ad,
    std::span<std::uint8_t> out);
bool xaead_open(Key const& key, std::span<const std::uint8_t, kXNonceSize> nonce, Bytes ciphertext, Bytes ad,
    std::span<std::uint8_t> out);

// A transport key with its cipher context set up once, so that each packet
// costs only a nonce change. Used by one thread at a time.
class AeadKey {
public:
    explicit AeadKey(Key const& key);
    ~AeadKey();
    AeadKey(AeadKey const&) = delete;
    AeadKey& operator=(AeadKey const&) = delete;

    // `out` holds plaintext.size() + 16 bytes; returns false only on an
    // internal cipher failure.
    bool seal(std::uint64_t counter, Bytes plaintext, std::span<std::uint8_t> out);
    // `out` holds ciphertext.size() - 16 bytes; false when the tag is wrong.
    bool open(std::uint64_t counter, Bytes ciphertext, std::span<std::uint8_t> out);

private:
    struct Contexts;
    std::unique_ptr<Contexts> m_contexts;
};

// Overwrites key material in a way the optimiser keeps.
void wipe(std::span<std::uint8_t> bytes);

}
