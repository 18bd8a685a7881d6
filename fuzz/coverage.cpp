/*
 * Counts block-to-block transitions in a map of 65536 one-byte cells. The callback fills it while
 * instrumented code runs; a caller clears it with reset() before an input and reads hits() after.
 */
#include "fuzz/coverage.hpp"

#include <array>

namespace {

constexpr std::size_t kMapSize = 1 << 16;
std::array<std::uint8_t, kMapSize> g_hits {};
std::uintptr_t g_previous = 0;

}

// Called by the instrumented code at every basic block.
extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc()
{
    auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    auto here = (pc ^ (pc >> 15)) & (kMapSize - 1);
    auto& cell = g_hits[here ^ g_previous];
    // Stops at 255, since wrapping to 0 would make a busy edge look unused.
    if (cell != 255)
        ++cell;
    // The shift makes A to B and B to A differ, and keeps a block that jumps to itself off cell 0.
    g_previous = here >> 1;
}

namespace kelvora::fuzz::coverage {

std::span<std::uint8_t> hits() { return g_hits; }

void reset()
{
    g_hits.fill(0);
    g_previous = 0;
}

}
