// A few large byte buffers kept for reuse once their reader is done with
// them, so that a stream's next batch lands on pages already touched rather
// than on fresh memory the allocator maps and unmaps each time. Bounded in
// count and in the size of each buffer kept. Thread: any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace framework {

inline constexpr std::size_t kWarmBytesKept = 4;
inline constexpr std::size_t kWarmBytesSmallest = 256 * 1024;
inline constexpr std::size_t kWarmBytesLargest = 2 * 1024 * 1024;

// An empty buffer with room for at least `capacity` bytes: a kept one when
// one is large enough, a new one otherwise (and then the oldest kept one is
// freed, so that buffers too small for what is asked do not hold the places).
std::vector<std::uint8_t> take_warm_bytes(std::size_t capacity);

// Gives `bytes` room for at least `capacity` bytes, keeping its content: a
// taken buffer replaces it, and the old one is given back.
void reserve_warm_bytes(std::vector<std::uint8_t>& bytes, std::size_t capacity);

// Keeps `bytes` for a later take when its capacity is within the bounds and
// fewer than kWarmBytesKept are kept; frees it otherwise.
void give_warm_bytes(std::vector<std::uint8_t> bytes);

}
