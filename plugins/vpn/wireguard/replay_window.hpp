// Sliding anti-replay window over 64-bit packet counters (RFC 6479 style):
// a counter is accepted once, and only while it is within the window of the
// highest one seen. Owned by one session; not thread-safe.
#pragma once

#include <array>
#include <cstdint>

namespace kelvora::vpn::wireguard {

class ReplayWindow {
public:
    static constexpr std::uint64_t kBits = 8192;
    // Counters at or beyond this are never valid (2^64 - 2^13 - 1).
    static constexpr std::uint64_t kRejectAfterMessages = ~std::uint64_t(0) - (1u << 13);

    // Would `counter` be accepted? Checked before decryption to drop stale
    // packets cheaply; `accept` commits it after authentication.
    bool check(std::uint64_t counter) const;
    // Records `counter`; false when it is a replay or too old.
    bool accept(std::uint64_t counter);

private:
    static constexpr std::uint64_t kWordBits = 64;
    static constexpr std::uint64_t kWords = kBits / kWordBits;
    static constexpr std::uint64_t kWindow = kBits - kWordBits;

    std::array<std::uint64_t, kWords> m_bitmap {};
    std::uint64_t m_last { 0 };
};

}
