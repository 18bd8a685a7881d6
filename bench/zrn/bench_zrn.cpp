// Encrypts a 256 MiB stream into a ZRN1 container (1 MiB segments, the
// upload's size) from memory into a sink that drops it. The reference is a
// plain EVP AES-256-GCM loop over the same bytes in the same segments (one
// key set-up, a nonce and a tag per segment), its rounds interleaved with
// the container's; prints the best of each and their ratio.
#include "libs/zrn-format/zrn_format.hpp"

#include <fmt/format.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace {

// A whole number of segments, 256 of them; the reference loop encrypts only full segments and
// relies on this.
constexpr std::uint64_t kStream = 256ull << 20;
constexpr std::uint32_t kSegment = 1048576;
constexpr int kRounds = 5;

// The stream, served from one pattern buffer as a file is from the page cache.
class PatternSource final : public zrn_format::Source {
public:
    // Each byte is the low eight bits of i * 131 + 17: 17, 148, then 279 - 256 = 23. The reference
    // fills its plaintext by the same formula.
    PatternSource()
        : m_pattern(kSegment)
    {
        for (std::size_t i = 0; i < m_pattern.size(); ++i)
            m_pattern[i] = static_cast<std::uint8_t>(i * 131 + 17);
    }
    // Gives at most one pattern buffer per call and always copies from its start. Reads of 1 MiB
    // succeed in full 256 times, and the next returns 0 as the end of the stream. The count never
    // exceeds what is left, so kStream - m_at cannot wrap.
    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> into) override
    {
        auto count = static_cast<std::size_t>(std::min<std::uint64_t>(
            { std::uint64_t(into.size()), kStream - m_at, std::uint64_t(m_pattern.size()) }));
        std::memcpy(into.data(), m_pattern.data(), count);
        m_at += count;
        return count;
    }

private:
    std::vector<std::uint8_t> m_pattern;
    std::uint64_t m_at { 0 };
};

class DropSink final : public zrn_format::Sink {
public:
    std::expected<void, std::string> write_all(std::span<std::uint8_t const> bytes) override
    {
        written += bytes.size();
        return {};
    }
    std::uint64_t written { 0 };
};

using Clock = std::chrono::steady_clock;

// Assumes the whole stream was processed in the given time: 256 MiB in 0.25 s is 1024 MiB/s.
double mib_per_second(Clock::duration took)
{
    return double(kStream) / (1 << 20) / std::chrono::duration<double>(took).count();
}

std::expected<double, std::string> zrn_round()
{
    zrn_format::DataKey key {};
    zrn_format::Salt salt {};
    key.fill(7);
    salt.fill(9);
    PatternSource source;
    DropSink sink;
    // The clock starts after the pattern is built, so filling the source is not charged to the
    // container.
    auto start = Clock::now();
    auto written = zrn_format::encrypt_stream(key, salt, kSegment, source, sink);
    auto took = Clock::now() - start;
    if (!written)
        return std::unexpected(zrn_format::display(written.error()));
    return mib_per_second(took);
}

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

std::expected<double, std::string> evp_round()
{
    // The extra 16 bytes hold the GCM tag, which follows the ciphertext of a segment.
    std::vector<std::uint8_t> plain(kSegment), sealed(kSegment + 16);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<std::uint8_t>(i * 131 + 17);
    std::uint8_t key[32], nonce[12] {};
    std::memset(key, 7, sizeof key);
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
    auto start = Clock::now();
    // Sets the cipher and key once, without a nonce. The calls in the loop pass null for both,
    // which keeps them and changes only the nonce.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, nullptr) != 1)
        return std::unexpected("EVP set-up failed");
    for (std::uint32_t segment = 0; std::uint64_t(segment) * kSegment < kStream; ++segment) {
        // The segment number fills the last four of the twelve nonce bytes, so no nonce repeats
        // under the one key within a round, as GCM requires.
        std::memcpy(nonce + 8, &segment, sizeof segment);
        int length = 0;
        // The order matters: the tag can be fetched only after the final step. GCM adds no
        // padding, so the final step writes nothing and the tag lands directly behind the 1 MiB of
        // ciphertext.
        bool ok = EVP_EncryptInit_ex(context.get(), nullptr, nullptr, nullptr, nonce) == 1
            && EVP_EncryptUpdate(
                   context.get(), sealed.data(), &length, plain.data(), static_cast<int>(plain.size()))
                == 1
            && EVP_EncryptFinal_ex(context.get(), sealed.data() + length, &length) == 1
            && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + kSegment) == 1;
        if (!ok)
            return std::unexpected("EVP encryption failed");
    }
    auto took = Clock::now() - start;
    // Emits no instruction, but makes the compiler treat the sealed bytes as read, so the work on
    // them counts as used.
    asm volatile("" : : "r"(sealed.data()) : "memory");
    return mib_per_second(took);
}

}

int main()
{
    double ours = 0, reference = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto zrn = zrn_round();
        auto evp = evp_round();
        // Both rounds have run by now; if both failed, the container's error is the one printed.
        // The choice matters because error() may be called only on a result that holds one.
        if (!zrn || !evp) {
            fmt::print(stderr, "bench_zrn: {}\n", !zrn ? zrn.error() : evp.error());
            return 1;
        }
        ours = std::max(ours, *zrn);
        reference = std::max(reference, *evp);
    }
    fmt::print("zrn1 encrypt_stream, 256 MiB in 1 MiB segments: {:.0f} MiB/s; reference plain EVP "
               "AES-256-GCM loop, same segments: {:.0f} MiB/s; "
               "ratio {:.2f} (best of {} interleaved rounds)\n",
        ours, reference, ours / reference, kRounds);
}
