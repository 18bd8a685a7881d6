// ZRN1 containers: a 24-byte header ("ZRN1", little-endian segment size,
// 16-byte salt) followed by the input in segments of the segment size, each
// sealed with AES-256-GCM under an HKDF-SHA256 key of the data key and salt.
// The nonce carries the segment index and the associated data the header plus
// a final-segment flag, so reordered, dropped, truncated or extended streams
// and a changed header all fail to open.
//
// Both directions stream: memory is bounded by the segment size. The calls
// are synchronous, hold no lock and share nothing; any thread may use them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>

namespace zrn_format {

inline constexpr std::size_t kHeaderSize = 24;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kAadSize = kHeaderSize + 1;
inline constexpr std::uint32_t kMaxSegmentSize = 67108864;

using DataKey = std::array<std::uint8_t, 32>;
using Salt = std::array<std::uint8_t, 16>;
using StreamKey = std::array<std::uint8_t, 32>;
using Header = std::array<std::uint8_t, kHeaderSize>;
using Nonce = std::array<std::uint8_t, kNonceSize>;
using Aad = std::array<std::uint8_t, kAadSize>;

namespace error {
    struct Io {
        std::string text;
    };
    struct NotZrn1 { };
    struct InvalidSegmentSize {
        std::uint32_t size;
    };
    struct SegmentAuthFailed {
        std::uint32_t index;
    };
}

using ZrnError = std::variant<error::Io, error::NotZrn1, error::InvalidSegmentSize, error::SegmentAuthFailed>;

// "ввод-вывод: …", "это не файл ZRN1", "недопустимый размер сегмента: N",
// "сегмент N не прошёл проверку подлинности".
std::string display(ZrnError const& error);

// A byte reader: the count read (0 at the end), or the I/O error's text.
class Source {
public:
    virtual ~Source() = default;
    virtual std::expected<std::size_t, std::string> read(std::span<std::uint8_t> into) = 0;
};

// A byte writer that takes each call whole, or fails with the error's text.
class Sink {
public:
    virtual ~Sink() = default;
    virtual std::expected<void, std::string> write_all(std::span<std::uint8_t const> bytes) = 0;
};

StreamKey stream_key(DataKey const& data_key, Salt const& salt);
Header header_bytes(std::uint32_t segment_size, Salt const& salt);
Nonce segment_nonce(Salt const& salt, std::uint32_t index);
Aad aad(Header const& header, bool final);

// The container size for `plain_size` bytes: 24 + n + 16 × max(1, ⌈n / S⌉).
std::uint64_t container_size(std::uint64_t plain_size, std::uint32_t segment_size);

// Reads `source` to its end and writes the container to `sink`: one
// write_all for the header, then one per segment (ciphertext and tag).
// Answers the bytes written.
std::expected<std::uint64_t, ZrnError> encrypt_stream(
    DataKey const& data_key, Salt const& salt, std::uint32_t segment_size, Source& source, Sink& sink);

// Opens a container from `source` and writes the plaintext to `sink`, one
// write_all per segment, only after that segment has been authenticated.
// Answers the plaintext bytes written.
std::expected<std::uint64_t, ZrnError> decrypt_stream(DataKey const& data_key, Source& source, Sink& sink);

}
