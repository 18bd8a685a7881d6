// Wire layout of the four WireGuard message types and the protocol's
// error names. All integers on the wire are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelvora::vpn::wireguard {

// Stands for the whole first 32-bit word of a message: the type byte followed by three reserved
// zero bytes. A nonzero reserved byte therefore gives a value that matches none of these.
enum class MessageType : std::uint32_t {
    HandshakeInitiation = 1,
    HandshakeResponse = 2,
    CookieReply = 3,
    TransportData = 4,
};

namespace initiation {
    constexpr std::size_t kSize = 148;
    // Each offset is the previous one plus that field's size, tag included: 40 + 32 + 16 = 88 for
    // the timestamp, then 88 + 12 + 16 = 116 for MAC1.
    constexpr std::size_t kSender = 4, kEphemeral = 8, kStatic = 40, kTimestamp = 88, kMac1 = 116,
                          kMac2 = 132;
}
namespace response {
    constexpr std::size_t kSize = 92;
    constexpr std::size_t kSender = 4, kReceiver = 8, kEphemeral = 12, kEmpty = 44, kMac1 = 60, kMac2 = 76;
}
namespace cookie_reply {
    constexpr std::size_t kSize = 64;
    constexpr std::size_t kReceiver = 4, kNonce = 8, kCookie = 32;
}
namespace transport {
    constexpr std::size_t kHeaderSize = 16;
    constexpr std::size_t kReceiver = 4, kCounter = 8;
    // Header plus the tag of an empty (keepalive) payload.
    constexpr std::size_t kMinSize = kHeaderSize + 16;
}

enum class WireGuardError {
    DestinationBufferTooSmall,
    IncorrectPacketLength,
    UnexpectedPacket,
    WrongPacketType,
    WrongIndex,
    WrongKey,
    InvalidTai64nTimestamp,
    WrongTai64nTimestamp,
    InvalidMac,
    InvalidAeadTag,
    InvalidCounter,
    DuplicateCounter,
    InvalidPacket,
    NoCurrentSession,
    ConnectionExpired,
    UnderLoad,
};

std::string_view error_name(WireGuardError error);

// Needs at least four bytes, since span indexing is not required to check. Each byte is widened
// before its shift because a uint8_t promotes to int, where 0x80 << 24 would reach the sign bit.
// Bytes 01 02 00 00 give 513.
inline std::uint32_t read_le32(std::span<const std::uint8_t> at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16
        | std::uint32_t(at[3]) << 24;
}

inline std::uint64_t read_le64(std::span<const std::uint8_t> at)
{
    return std::uint64_t(read_le32(at)) | std::uint64_t(read_le32(at.subspan(4))) << 32;
}

inline void write_le32(std::span<std::uint8_t> at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Needs eight writable bytes. The low half goes first, so 1 becomes 01 followed by seven zero
// bytes.
inline void write_le64(std::span<std::uint8_t> at, std::uint64_t value)
{
    write_le32(at, static_cast<std::uint32_t>(value));
    write_le32(at.subspan(4), static_cast<std::uint32_t>(value >> 32));
}

}
