/*
 * Wraps OpenSSL and libsodium into the hash, MAC, key-derivation, key-exchange and sealing calls
 * used by the protocol. A primitive that cannot run generally throws through crypto_failure, while
 * data that does not authenticate gives false and an unusable shared secret gives an empty
 * optional. The one-shot AEAD calls and the reusable AeadKey share seal_with and open_with; the
 * first pass the key each time, the second has it loaded already. Callers size the buffers:
 * sealing writes the plaintext length plus a tag.
 */
#include "plugins/vpn/wireguard/crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace kelvora::vpn::wireguard {

namespace {

    // A failing primitive here means a broken crypto library, not bad input:
    // there is nothing sensible to do but stop.
    [[noreturn]] void crypto_failure(char const* what)
    {
        throw std::runtime_error(std::string("crypto failure: ") + what);
    }

    // Fetched once and kept for the life of the process, which saves a provider lookup per hash.
    EVP_MD const* blake2s_md()
    {
        static EVP_MD* md = EVP_MD_fetch(nullptr, "BLAKE2S-256", nullptr);
        if (!md)
            crypto_failure("BLAKE2S-256 unavailable");
        return md;
    }

    // Callers keep the result in a function-local static. If this throws, that static stays
    // uninitialised and the next call tries again.
    EVP_MAC* fetch_mac(char const* name)
    {
        EVP_MAC* m = EVP_MAC_fetch(nullptr, name, nullptr);
        if (!m)
            crypto_failure(name);
        return m;
    }

    struct MacCtxDeleter {
        void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
    };
    using MacCtx = std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter>;

    // Feeds the parts in as one continuous message, so their boundaries do not affect the result.
    // The length of out must equal the MAC length exactly: 32 bytes for hmac, 16 for mac.
    void run_mac(EVP_MAC* algorithm, OSSL_PARAM const* params, Bytes key, std::initializer_list<Bytes> parts,
        std::span<std::uint8_t> out)
    {
        MacCtx ctx(EVP_MAC_CTX_new(algorithm));
        if (!ctx || !EVP_MAC_init(ctx.get(), key.data(), key.size(), params))
            crypto_failure("mac init");
        for (auto part : parts)
            if (!EVP_MAC_update(ctx.get(), part.data(), part.size()))
                crypto_failure("mac update");
        std::size_t written = 0;
        if (!EVP_MAC_final(ctx.get(), out.data(), &written, out.size()) || written != out.size())
            crypto_failure("mac final");
    }

    struct CipherCtxDeleter {
        void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
    };
    using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

    struct PkeyDeleter {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };
    struct PkeyCtxDeleter {
        void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
    };

    // Four zero bytes, then the counter in little-endian order: 258 (0x0102) gives 00 00 00 00 02
    // 01 00 00 00 00 00 00.
    void counter_nonce(std::uint64_t counter, std::uint8_t (&nonce)[12])
    {
        std::memset(nonce, 0, 4);
        for (int i = 0; i < 8; ++i)
            nonce[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
    }

    // A null key means the context already holds cipher and key, so only the nonce is replaced and
    // the key setup is saved. The tag goes straight after the ciphertext.
    bool seal_with(EVP_CIPHER_CTX* ctx, std::uint8_t const* key, std::uint64_t counter, Bytes plaintext,
        Bytes ad, std::span<std::uint8_t> out)
    {
        std::uint8_t nonce[12];
        counter_nonce(counter, nonce);
        int len = 0;
        if (!EVP_EncryptInit_ex(ctx, key ? EVP_chacha20_poly1305() : nullptr, nullptr, key, nonce))
            return false;
        // A null output pointer tells OpenSSL that these bytes are additional data: authenticated
        // but not encrypted.
        if (!ad.empty() && !EVP_EncryptUpdate(ctx, nullptr, &len, ad.data(), static_cast<int>(ad.size())))
            return false;
        if (!plaintext.empty()
            && !EVP_EncryptUpdate(
                ctx, out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())))
            return false;
        if (!EVP_EncryptFinal_ex(ctx, out.data() + plaintext.size(), &len))
            return false;
        // The tag exists only once the final step has run, so it is fetched last.
        return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, kAeadTagSize, out.data() + plaintext.size())
            == 1;
    }

    // Decrypts into out before the tag is verified, so on false the contents of out must not be
    // used.
    bool open_with(EVP_CIPHER_CTX* ctx, std::uint8_t const* key, std::uint64_t counter, Bytes ciphertext,
        Bytes ad, std::span<std::uint8_t> out)
    {
        // Without this test a 15-byte input would make the unsigned subtraction below wrap to a
        // huge length.
        if (ciphertext.size() < kAeadTagSize)
            return false;
        auto body = ciphertext.size() - kAeadTagSize;
        std::uint8_t nonce[12];
        counter_nonce(counter, nonce);
        int len = 0;
        if (!EVP_DecryptInit_ex(ctx, key ? EVP_chacha20_poly1305() : nullptr, nullptr, key, nonce))
            return false;
        if (!ad.empty() && !EVP_DecryptUpdate(ctx, nullptr, &len, ad.data(), static_cast<int>(ad.size())))
            return false;
        if (body && !EVP_DecryptUpdate(ctx, out.data(), &len, ciphertext.data(), static_cast<int>(body)))
            return false;
        // The expected tag must be in place before the final step, which does the comparison. The
        // cast is needed because the control call takes a non-const pointer, though it only reads
        // here.
        if (!EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, kAeadTagSize,
                const_cast<std::uint8_t*>(ciphertext.data() + body)))
            return false;
        // An empty plaintext may come with no output buffer at all.
        std::uint8_t scratch[kAeadTagSize];
        return EVP_DecryptFinal_ex(ctx, body ? out.data() + body : scratch, &len) > 0;
    }

    void ensure_sodium()
    {
        // Runs once, even with several threads arriving together. sodium_init returns 1 if the
        // library was already set up, which also counts as ready.
        static bool const ready = sodium_init() >= 0;
        if (!ready)
            crypto_failure("libsodium init");
    }

}

// Hashes the parts as if they were joined, which spares callers a temporary buffer.
Key hash(std::initializer_list<Bytes> parts)
{
    Key out;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), blake2s_md(), nullptr))
        crypto_failure("hash init");
    for (auto part : parts)
        if (!EVP_DigestUpdate(ctx.get(), part.data(), part.size()))
            crypto_failure("hash update");
    unsigned int written = 0;
    if (!EVP_DigestFinal_ex(ctx.get(), out.data(), &written) || written != out.size())
        crypto_failure("hash final");
    return out;
}

Key hmac(Bytes key, std::initializer_list<Bytes> parts)
{
    static EVP_MAC* algorithm = fetch_mac("HMAC");
    // A writable array because the parameter constructor takes a non-const char pointer; the
    // length 0 passed below makes it measure the string itself.
    static char digest[] = "BLAKE2S-256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    Key out;
    run_mac(algorithm, params, key, parts, out);
    return out;
}

Mac mac(Bytes key, std::initializer_list<Bytes> parts)
{
    static EVP_MAC* algorithm = fetch_mac("BLAKE2SMAC");
    // Asks for a 16-byte MAC. BLAKE2 mixes the output length into its state, so this is not the
    // first half of the 32-byte result.
    std::size_t size = 16;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
        OSSL_PARAM_construct_end(),
    };
    Mac out;
    run_mac(algorithm, params, key, parts, out);
    return out;
}

// HKDF with one output: t0 is extracted from the chaining key and input, then expanded with the
// byte 1. The input is consumed before t1 is written, so t1 may overwrite the chaining key.
void kdf1(Bytes chaining_key, Bytes input, Key& t1)
{
    Key t0 = hmac(chaining_key, { input });
    std::uint8_t const one = 1;
    t1 = hmac(t0, { Bytes(&one, 1) });
    wipe(t0);
}

// Each later output covers the one before it plus its own number, so t1 and t2 must be different
// objects. Here too an output may replace the chaining key.
void kdf2(Bytes chaining_key, Bytes input, Key& t1, Key& t2)
{
    Key t0 = hmac(chaining_key, { input });
    std::uint8_t const one = 1, two = 2;
    t1 = hmac(t0, { Bytes(&one, 1) });
    t2 = hmac(t0, { t1, Bytes(&two, 1) });
    wipe(t0);
}

// With equal inputs, t1 and t2 match what kdf2 gives; the third output only extends the chain.
void kdf3(Bytes chaining_key, Bytes input, Key& t1, Key& t2, Key& t3)
{
    Key t0 = hmac(chaining_key, { input });
    std::uint8_t const one = 1, two = 2, three = 3;
    t1 = hmac(t0, { Bytes(&one, 1) });
    t2 = hmac(t0, { t1, Bytes(&two, 1) });
    t3 = hmac(t0, { t2, Bytes(&three, 1) });
    wipe(t0);
}

void random_bytes(std::span<std::uint8_t> out)
{
    // Throws rather than letting a caller go on with bytes that were never randomised.
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1)
        crypto_failure("random");
}

Key x25519_public(Key const& private_key)
{
    std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), private_key.size()));
    Key out;
    std::size_t len = out.size();
    if (!pkey || !EVP_PKEY_get_raw_public_key(pkey.get(), out.data(), &len) || len != out.size())
        crypto_failure("x25519 public");
    return out;
}

// Throws when the library cannot set up the operation, but returns an empty optional when no
// usable secret comes out, so callers can reject the peer's key as bad input.
std::optional<Key> x25519(Key const& private_key, Key const& public_key)
{
    std::unique_ptr<EVP_PKEY, PkeyDeleter> own(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), private_key.size()));
    std::unique_ptr<EVP_PKEY, PkeyDeleter> peer(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, public_key.data(), public_key.size()));
    if (!own || !peer)
        crypto_failure("x25519 keys");
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    Key out;
    std::size_t len = out.size();
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1)
        crypto_failure("x25519 init");
    // OpenSSL refuses to derive an all-zero secret, which is exactly the
    // low-order-point check the protocol asks for.
    if (EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1
        || EVP_PKEY_derive(ctx.get(), out.data(), &len) != 1 || len != out.size())
        return std::nullopt;
    // Checks for the all-zero result here as well, so the rule does not rest on the library's
    // refusal alone.
    Key zero {};
    if (CRYPTO_memcmp(out.data(), zero.data(), out.size()) == 0)
        return std::nullopt;
    return out;
}

void aead_seal(Key const& key, std::uint64_t counter, Bytes plaintext, Bytes ad, std::span<std::uint8_t> out)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || !seal_with(ctx.get(), key.data(), counter, plaintext, ad, out))
        crypto_failure("aead seal");
}

// False means the data was too short or did not authenticate; only a failed context allocation
// throws.
bool aead_open(Key const& key, std::uint64_t counter, Bytes ciphertext, Bytes ad, std::span<std::uint8_t> out)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        crypto_failure("aead context");
    return open_with(ctx.get(), key.data(), counter, ciphertext, ad, out);
}

// The extended nonce is long enough to be picked at random for each message, unlike the counter
// nonce of aead_seal. The null argument is a secret-nonce slot that this cipher does not use.
void xaead_seal(Key const& key, std::span<const std::uint8_t, kXNonceSize> nonce, Bytes plaintext, Bytes ad,
    std::span<std::uint8_t> out)
{
    ensure_sodium();
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &written, plaintext.data(), plaintext.size(),
        ad.data(), ad.size(), nullptr, nonce.data(), key.data());
}

bool xaead_open(Key const& key, std::span<const std::uint8_t, kXNonceSize> nonce, Bytes ciphertext, Bytes ad,
    std::span<std::uint8_t> out)
{
    ensure_sodium();
    unsigned long long written = 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, ciphertext.data(),
               ciphertext.size(), ad.data(), ad.size(), nonce.data(), key.data())
        == 0;
}

// One context per direction, since a context is set up either to encrypt or to decrypt.
struct AeadKey::Contexts {
    CipherCtx seal { EVP_CIPHER_CTX_new() };
    CipherCtx open { EVP_CIPHER_CTX_new() };
};

// Loads cipher and key once and leaves the nonce null; seal and open supply it for each packet.
AeadKey::AeadKey(Key const& key)
    : m_contexts(std::make_unique<Contexts>())
{
    if (!m_contexts->seal || !m_contexts->open
        || !EVP_EncryptInit_ex(m_contexts->seal.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nullptr)
        || !EVP_DecryptInit_ex(m_contexts->open.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nullptr))
        crypto_failure("transport key");
}

// Defined after Contexts because the unique_ptr needs the complete type to delete it.
AeadKey::~AeadKey() = default;

// Changes the shared context, so calls on one object must not overlap. A counter must not be used
// twice under the same key, and nothing here checks that.
bool AeadKey::seal(std::uint64_t counter, Bytes plaintext, std::span<std::uint8_t> out)
{
    return seal_with(m_contexts->seal.get(), nullptr, counter, plaintext, {}, out);
}

// Accepts any counter it is given, even a repeated one, so filtering duplicates is up to the
// caller.
bool AeadKey::open(std::uint64_t counter, Bytes ciphertext, std::span<std::uint8_t> out)
{
    return open_with(m_contexts->open.get(), nullptr, counter, ciphertext, {}, out);
}

// OPENSSL_cleanse is not optimised away, as a plain memset on memory about to be freed could be.
void wipe(std::span<std::uint8_t> bytes) { OPENSSL_cleanse(bytes.data(), bytes.size()); }

}
