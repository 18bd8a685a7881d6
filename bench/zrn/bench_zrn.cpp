// Encrypts a 256 MiB stream into a ZRN1 container (1 MiB segments, the
// upload's size) from memory into a sink that drops it, and measures, in the
// same run, `openssl speed -evp aes-256-gcm` on 16 KiB blocks; prints both
// and their ratio.
#include <zrn_format.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kStream = 256ull << 20;
constexpr std::uint32_t kSegment = 1048576;
constexpr int kRounds = 3;

// The stream, served from one pattern buffer as a file is from the page cache.
class PatternSource final : public zrn_format::Source {
public:
    PatternSource()
        : m_pattern(kSegment)
    {
        for (std::size_t i = 0; i < m_pattern.size(); ++i)
            m_pattern[i] = static_cast<std::uint8_t>(i * 131 + 17);
    }
    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> into) override
    {
        auto count = static_cast<std::size_t>(std::min<std::uint64_t>({ std::uint64_t(into.size()), kStream - m_at, std::uint64_t(m_pattern.size()) }));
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

double zrn_mib_per_second()
{
    zrn_format::DataKey key {};
    zrn_format::Salt salt {};
    key.fill(7);
    salt.fill(9);
    double best = 0;
    for (int round = 0; round < kRounds; ++round) {
        PatternSource source;
        DropSink sink;
        auto start = std::chrono::steady_clock::now();
        auto written = zrn_format::encrypt_stream(key, salt, kSegment, source, sink);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!written) {
            fmt::print(stderr, "encryption failed: {}\n", zrn_format::display(written.error()));
            return 0;
        }
        best = std::max(best, double(kStream) / (1 << 20) / took.count());
    }
    return best;
}

// OpenSSL's figure for 16 KiB blocks, in MiB/s (it reports thousands of bytes per second).
double openssl_mib_per_second()
{
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen("openssl speed -evp aes-256-gcm -bytes 16384 -seconds 3 2>/dev/null", "r"), pclose);
    if (!pipe)
        return 0;
    std::array<char, 512> line {};
    double kilobytes = 0;
    while (std::fgets(line.data(), line.size(), pipe.get())) {
        std::string text(line.data());
        auto lower = text;
        for (auto& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.starts_with("aes-256-gcm")) {
            auto at = text.find_first_of("0123456789", 11);
            if (at != std::string::npos)
                kilobytes = std::stod(text.substr(at));
        }
    }
    return kilobytes * 1000 / (1 << 20);
}

}

int main()
{
    auto ours = zrn_mib_per_second();
    auto reference = openssl_mib_per_second();
    fmt::print("zrn1 encrypt_stream, 256 MiB in 1 MiB segments: {:.0f} MiB/s (best of {})\n", ours, kRounds);
    fmt::print("openssl speed -evp aes-256-gcm, 16 KiB blocks:  {:.0f} MiB/s\n", reference);
    if (reference > 0)
        fmt::print("ratio: {:.2f} (target >= 0.80)\n", ours / reference);
    return ours > 0 && reference > 0 ? 0 : 1;
}
