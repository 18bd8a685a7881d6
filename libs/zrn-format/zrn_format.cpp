/*
 * Encrypts a byte stream into a segmented container and decrypts it again, using OpenSSL for key
 * derivation and AES-GCM. Both directions derive a stream key from the data key and the salt, then
 * run a loop that keeps one segment in hand and reads the next one ahead, because a segment can be
 * processed only once it is known whether it is the last. The header, nonce and associated-data
 * builders are used by both loops, so a change to one of them changes the format on both sides.
 * Errors travel up as ZrnError values.
 */
#include "libs/zrn-format/zrn_format.hpp"
#include "framework/core/result.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace zrn_format {

namespace {

    constexpr std::array<std::uint8_t, 4> kMagic { 'Z', 'R', 'N', '1' };
    // Part of the key derivation, so changing this text makes existing containers impossible to
    // open. Its terminating NUL is left out when it is used, which leaves 11 bytes.
    constexpr char kInfo[] = "zrn1-stream";

    // Lets unique_ptr own the OpenSSL context, so it is released on each way out of the loops.
    struct CipherFree {
        void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
    };
    using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

    // One AES-256-GCM context for every segment of a container: the key is set
    // once, each segment only sets its nonce.
    class Gcm {
    public:
        // Sets the cipher, key and direction but no nonce; start supplies that per segment. A
        // constructor can't return an error, so the outcome is kept in m_ready and makes seal and
        // open return false.
        Gcm(StreamKey const& key, bool encrypt)
            : m_ctx(EVP_CIPHER_CTX_new())
            , m_encrypt(encrypt)
        {
            m_ready = m_ctx
                && EVP_CipherInit_ex(
                       m_ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr, encrypt ? 1 : 0)
                    == 1;
        }

        // Seals `in` into `out` (same length) and writes the tag after it.
        bool seal(Nonce const& nonce, Aad const& aad, std::span<std::uint8_t const> in, std::uint8_t* out)
        {
            int length = 0;
            // OpenSSL takes lengths as int, so the size is checked before the cast below.
            if (!m_ready || in.size() > INT_MAX || !start(nonce, aad))
                return false;
            // Empty input skips the update and leaves length at 0. The tag then covers just the
            // associated data, which is how an empty container is sealed.
            if (!in.empty()
                && EVP_EncryptUpdate(m_ctx.get(), out, &length, in.data(), static_cast<int>(in.size())) != 1)
                return false;
            // The tag exists only after the final step, so the order of these two calls matters.
            // GCM adds no padding, so the ciphertext ends exactly at in.size().
            return EVP_EncryptFinal_ex(m_ctx.get(), out + length, &length) == 1
                && EVP_CIPHER_CTX_ctrl(m_ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + in.size()) == 1;
        }

        // Opens `sealed` (ciphertext then tag) into `out`; false when it does not authenticate.
        bool open(Nonce const& nonce, Aad const& aad, std::span<std::uint8_t const> sealed, std::uint8_t* out)
        {
            int length = 0;
            // The lower bound must come first: without it, the subtraction below would wrap for
            // input shorter than a tag.
            if (!m_ready || sealed.size() < kTagSize || sealed.size() > INT_MAX || !start(nonce, aad))
                return false;
            auto body = sealed.first(sealed.size() - kTagSize);
            // A writable copy, because the OpenSSL control call takes a non-const pointer while
            // sealed is read-only.
            std::array<std::uint8_t, kTagSize> tag;
            std::ranges::copy(sealed.last(kTagSize), tag.begin());
            if (!body.empty()
                && EVP_DecryptUpdate(m_ctx.get(), out, &length, body.data(), static_cast<int>(body.size()))
                    != 1)
                return false;
            // The expected tag has to be set before the final step, which does the comparison and
            // fails on a mismatch.
            return EVP_CIPHER_CTX_ctrl(m_ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1
                && EVP_DecryptFinal_ex(m_ctx.get(), out + length, &length) == 1;
        }

    private:
        // Begins a segment. Null cipher and key arguments keep those already set while the nonce
        // is replaced. The associated data goes in next, through an update with a null output, and
        // must precede the segment's own bytes.
        bool start(Nonce const& nonce, Aad const& aad)
        {
            int length = 0;
            return EVP_CipherInit_ex(m_ctx.get(), nullptr, nullptr, nullptr, nonce.data(), m_encrypt ? 1 : 0)
                == 1
                && EVP_CipherUpdate(m_ctx.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size()))
                == 1;
        }

        CipherCtx m_ctx;
        bool m_encrypt;
        bool m_ready { false };
    };

    // Reads until `buffer` is full or the source ends; answers the count.
    std::expected<std::size_t, ZrnError> fill(Source& source, std::span<std::uint8_t> buffer)
    {
        // A source may return fewer bytes than asked, so reads are repeated. A result below
        // buffer.size() therefore means the source has ended, and both stream loops rely on that
        // to detect the last segment.
        std::size_t filled = 0;
        while (filled < buffer.size()) {
            auto got = source.read(buffer.subspan(filled));
            if (!got)
                return std::unexpected(error::Io { std::move(got.error()) });
            if (*got == 0)
                break;
            filled += *got;
        }
        return filled;
    }

    // Turns the sink's plain text error into error::Io, so it can be returned next to the format
    // errors.
    std::expected<void, ZrnError> write(Sink& sink, std::span<std::uint8_t const> bytes)
    {
        if (auto written = sink.write_all(bytes); !written)
            return std::unexpected(error::Io { std::move(written.error()) });
        return {};
    }

    // The reader calls this on a size taken from the header before anything is authenticated, so
    // the upper bound also limits how much memory a container can make it allocate.
    bool valid_segment_size(std::uint32_t size) { return size >= 1 && size <= kMaxSegmentSize; }

}

std::string display(ZrnError const& error)
{
    // std::visit needs an overload for each alternative, so adding an error to ZrnError without a
    // text here won't compile.
    struct Visitor {
        std::string operator()(error::Io const& io) const { return "ввод-вывод: " + io.text; }
        std::string operator()(error::NotZrn1 const&) const { return "это не файл ZRN1"; }
        std::string operator()(error::InvalidSegmentSize const& e) const
        {
            return "недопустимый размер сегмента: " + std::to_string(e.size);
        }
        std::string operator()(error::SegmentAuthFailed const& e) const
        {
            return "сегмент " + std::to_string(e.index) + " не прошёл проверку подлинности";
        }
    };
    return std::visit(Visitor {}, error);
}

// Derives the key for one container. The same data key with another salt gives an unrelated stream
// key, which lets segment indexes start from 0 in each container.
StreamKey stream_key(DataKey const& data_key, Salt const& salt)
{
    StreamKey key {};
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(
        EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
    // If the fetch failed, the context stays null too, and the single check before the derivation
    // covers both.
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(
        kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr, EVP_KDF_CTX_free);
    char digest[] = "SHA256";
    // The parameter constructors take non-const pointers, so the key, salt and info are copied
    // into local variables. These must stay alive until the derivation has run.
    auto ikm = data_key;
    auto hkdf_salt = salt;
    char info[sizeof kInfo];
    std::memcpy(info, kInfo, sizeof kInfo);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.data(), ikm.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, hkdf_salt.data(), hkdf_salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info, sizeof kInfo - 1),
        OSSL_PARAM_construct_end(),
    };
    // HKDF-SHA256 with fixed-size inputs only fails when the library itself is broken.
    if (!ctx || EVP_KDF_derive(ctx.get(), key.data(), key.size(), params) != 1)
        std::abort();
    return key;
}

Header header_bytes(std::uint32_t segment_size, Salt const& salt)
{
    Header header {};
    std::ranges::copy(kMagic, header.begin());
    // Lowest byte first: 0x01020304 is stored as 4, 3, 2, 1.
    for (int i = 0; i < 4; ++i)
        header[4 + i] = static_cast<std::uint8_t>(segment_size >> (8 * i));
    std::ranges::copy(salt, header.begin() + 8);
    return header;
}

Nonce segment_nonce(Salt const& salt, std::uint32_t index)
{
    Nonce nonce {};
    // Only the first 8 salt bytes fit beside the 4-byte index. The whole salt still counts, since
    // it goes into the stream key.
    std::copy_n(salt.begin(), 8, nonce.begin());
    // Highest byte first, so index 1 ends in 0, 0, 0, 1. A nonce must not repeat under one key,
    // and within a container the index alone ensures that.
    for (int i = 0; i < 4; ++i)
        nonce[8 + i] = static_cast<std::uint8_t>(index >> (8 * (3 - i)));
    return nonce;
}

Aad aad(Header const& header, bool final)
{
    Aad data {};
    std::ranges::copy(header, data.begin());
    // The last of the 25 bytes. It ties a segment to being the last one or not, so a stream cut at
    // a segment boundary is noticed.
    data[kHeaderSize] = final ? 1 : 0;
    return data;
}

std::uint64_t container_size(std::uint64_t plain_size, std::uint32_t segment_size)
{
    // Rounds up, with at least one segment for empty input. With 64-byte segments, 65 bytes need
    // (65 + 63) / 64 = 2, giving 24 + 65 + 32 = 121. segment_size must not be 0.
    auto segments = std::max<std::uint64_t>(1, (plain_size + segment_size - 1) / segment_size);
    return kHeaderSize + plain_size + kTagSize * segments;
}

std::expected<std::uint64_t, ZrnError> encrypt_stream(
    DataKey const& data_key, Salt const& salt, std::uint32_t segment_size, Source& source, Sink& sink)
{
    if (!valid_segment_size(segment_size))
        return std::unexpected(error::InvalidSegmentSize { segment_size });
    auto header = header_bytes(segment_size, salt);
    Gcm gcm(stream_key(data_key, salt), true);

    TRY(write(sink, header));
    std::uint64_t total = kHeaderSize;

    // The three buffers are allocated once and reused for the whole stream; out has room for a
    // full segment and its tag.
    std::vector<std::uint8_t> current(segment_size), ahead(segment_size), out(segment_size + kTagSize);
    auto filled = TRY(fill(source, current));
    std::size_t count = filled;
    for (std::uint32_t index = 0;; ++index) {
        std::size_t ahead_count = 0;
        // A segment that came up short already shows the end, so reading ahead is needed only
        // after a full one. With 64-byte segments, 64 bytes of input find nothing ahead and end as
        // one final segment, while 65 bytes give a full one and then a final one of 1 byte.
        if (count == segment_size) {
            auto next = TRY(fill(source, ahead));
            ahead_count = next;
        }
        bool final = ahead_count == 0;
        // The index is 32 bits wide and never repeats within a container.
        if (!final && index == UINT32_MAX)
            return std::unexpected(error::InvalidSegmentSize { segment_size });
        auto plain = std::span<std::uint8_t const>(current).first(count);
        if (!gcm.seal(segment_nonce(salt, index), aad(header, final), plain, out.data()))
            return std::unexpected(error::SegmentAuthFailed { index });
        TRY(write(sink, std::span(out).first(count + kTagSize)));
        total += count + kTagSize;
        if (final)
            return total;
        // Exchanges the buffers without copying bytes; the old segment is overwritten by the next
        // read ahead.
        std::swap(current, ahead);
        count = ahead_count;
    }
}

std::expected<std::uint64_t, ZrnError> decrypt_stream(DataKey const& data_key, Source& source, Sink& sink)
{
    Header header {};
    auto got = TRY(fill(source, header));
    // The length is tested first, because after a short read the rest of header is just its zero
    // fill.
    if (got < kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), header.begin()))
        return std::unexpected(error::NotZrn1 {});
    std::uint32_t segment_size = 0;
    // Reverses the byte order of header_bytes: 4, 3, 2, 1 becomes 0x01020304.
    for (int i = 0; i < 4; ++i)
        segment_size |= static_cast<std::uint32_t>(header[4 + i]) << (8 * i);
    if (!valid_segment_size(segment_size))
        return std::unexpected(error::InvalidSegmentSize { segment_size });
    Salt salt {};
    std::copy_n(header.begin() + 8, salt.size(), salt.begin());
    Gcm gcm(stream_key(data_key, salt), false);

    // Size of a full sealed segment, the step in which the input is read here; the writer steps by
    // plaintext size instead.
    std::size_t unit = std::size_t(segment_size) + kTagSize;
    std::vector<std::uint8_t> current(unit), ahead(unit), plain(segment_size);
    auto filled = TRY(fill(source, current));
    std::size_t count = filled;
    std::uint64_t total = 0;
    for (std::uint32_t index = 0;; ++index) {
        std::size_t ahead_count = 0;
        // The same look-ahead as in encrypt_stream, and it must reach the same final flag. A
        // single stray byte after a full last segment makes ahead_count 1, so that segment is
        // opened as not final and refused.
        if (count == unit) {
            auto next = TRY(fill(source, ahead));
            ahead_count = next;
        }
        bool final = ahead_count == 0;
        // Fewer than 16 bytes can't hold a tag. This also catches a container that stops after its
        // header, where count is 0 at index 0.
        if (count < kTagSize || (!final && index == UINT32_MAX))
            return std::unexpected(error::SegmentAuthFailed { index });
        if (!gcm.open(segment_nonce(salt, index), aad(header, final), std::span(current).first(count),
                plain.data()))
            return std::unexpected(error::SegmentAuthFailed { index });
        // Segments before a bad one have already reached the sink when an error is returned, so a
        // caller must treat the output as incomplete until this function succeeds.
        TRY(write(sink, std::span(plain).first(count - kTagSize)));
        total += count - kTagSize;
        if (final)
            return total;
        std::swap(current, ahead);
        count = ahead_count;
    }
}

}
