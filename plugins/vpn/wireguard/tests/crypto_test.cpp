/*
 * Checks the hash, the key exchange and the two AEAD constructions, against published vectors or
 * by round trips with random keys. The transport key object is compared with the one-shot
 * function, so the two must stay byte-compatible. The round trips also change an input, since an
 * open that ignored it would still pass the plain case.
 */
#include "plugins/vpn/wireguard/crypto.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace kelvora::vpn::wireguard;

namespace {

Key key_from_hex(std::string_view hex)
{
    // Two digits make one byte, so 508c gives 0x50 and 0x8c. The text must hold at least 64
    // digits, because substr or stoi throws on a shorter one.
    Key out {};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    return out;
}

Bytes text(std::string_view s) { return { reinterpret_cast<std::uint8_t const*>(s.data()), s.size() }; }

}

TEST(Crypto, Blake2sMatchesPublishedVector)
{
    EXPECT_EQ(hash({ text("abc") }),
        key_from_hex("508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982"));
    // Split input hashes like the whole.
    EXPECT_EQ(hash({ text("a"), text("bc") }), hash({ text("abc") }));
}

TEST(Crypto, X25519MatchesPublishedVectors)
{
    auto alice = key_from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    auto bob = key_from_hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    EXPECT_EQ(x25519_public(alice),
        key_from_hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
    EXPECT_EQ(
        x25519_public(bob), key_from_hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
    auto shared = key_from_hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(x25519(alice, x25519_public(bob)), shared);
    EXPECT_EQ(x25519(bob, x25519_public(alice)), shared);
    // A low-order point yields no secret.
    EXPECT_FALSE(x25519(alice, Key {}).has_value());
}

TEST(Crypto, TransportKeyAgreesWithOneShotAeadAndRejectsTampering)
{
    Key key;
    random_bytes(key);
    AeadKey transport(key);
    std::string message = "a packet of some length that spans blocks";
    std::vector<std::uint8_t> sealed(message.size() + kAeadTagSize), one_shot(sealed.size());
    // 2^40 does not fit in 32 bits, so a transport nonce that kept only the low half of the
    // counter would differ from the one-shot result.
    for (std::uint64_t counter : { 0ull, 1ull, 1ull << 40 }) {
        ASSERT_TRUE(transport.seal(counter, text(message), sealed));
        aead_seal(key, counter, text(message), {}, one_shot);
        EXPECT_EQ(sealed, one_shot);
        std::vector<std::uint8_t> opened(message.size());
        ASSERT_TRUE(transport.open(counter, sealed, opened));
        EXPECT_EQ(std::string(opened.begin(), opened.end()), message);
        EXPECT_FALSE(transport.open(counter + 1, sealed, opened));
        // The flipped bit needs no undoing: the next round seals the whole buffer again.
        sealed[3] ^= 1;
        EXPECT_FALSE(transport.open(counter, sealed, opened));
    }
}

TEST(Crypto, XChaChaRoundTripBindsAssociatedData)
{
    Key key;
    random_bytes(key);
    std::array<std::uint8_t, kXNonceSize> nonce {};
    random_bytes(nonce);
    std::array<std::uint8_t, 16> cookie {}, opened {};
    random_bytes(cookie);
    // Sixteen bytes of cookie plus a 16-byte tag.
    std::array<std::uint8_t, 32> sealed {};
    xaead_seal(key, nonce, cookie, text("mac1"), sealed);
    EXPECT_TRUE(xaead_open(key, nonce, sealed, text("mac1"), opened));
    EXPECT_EQ(opened, cookie);
    EXPECT_FALSE(xaead_open(key, nonce, sealed, text("mac2"), opened));
}
