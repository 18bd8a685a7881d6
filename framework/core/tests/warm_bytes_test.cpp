/*
 * Checks the store that keeps used byte buffers so their memory can be taken again. Tests give
 * buffers of chosen capacities, take some back and tell a kept buffer from a new one by its
 * address or capacity. The store is shared by the tests, so they drain it before they start.
 */
#include "framework/core/warm_bytes.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using framework::give_warm_bytes;
using framework::kWarmBytesKept;
using framework::kWarmBytesLargest;
using framework::kWarmBytesSmallest;
using framework::take_warm_bytes;

// Empty but with memory reserved: the store judges a buffer by its capacity, not its size.
std::vector<std::uint8_t> with_capacity(std::size_t capacity)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(capacity);
    return bytes;
}

// Takes every kept buffer, so that each test starts from none.
void drain()
{
    // A miss yields a new buffer of capacity 1, which ends the loop; a kept one is far larger.
    while (take_warm_bytes(1).capacity() > 1) { }
}

TEST(WarmBytes, AGivenBufferIsTakenBackWithItsMemoryAndEmpty)
{
    drain();
    auto given = with_capacity(kWarmBytesSmallest * 2);
    given.assign(1000, 7);
    auto const* memory = given.data();
    give_warm_bytes(std::move(given));
    auto taken = take_warm_bytes(kWarmBytesSmallest);
    EXPECT_EQ(taken.data(), memory) << "a kept buffer was not reused";
    EXPECT_TRUE(taken.empty());
    // The given buffer had twice this capacity, so an exact match means a new one.
    EXPECT_EQ(take_warm_bytes(kWarmBytesSmallest).capacity(), kWarmBytesSmallest) << "one buffer taken twice";
}

TEST(WarmBytes, KeepsAtMostTheBoundOfBuffersEachWithinTheSizeBounds)
{
    struct Case {
        char const* what;
        std::vector<std::size_t> given;
        std::size_t kept;
    };
    std::vector<std::size_t> many;
    // Steps of 4096 give distinct capacities, all above the lower bound.
    for (std::size_t i = 0; i < kWarmBytesKept + 3; ++i)
        many.push_back(kWarmBytesSmallest + (i + 1) * 4096);
    std::vector<Case> cases {
        { "more than the bound", many, kWarmBytesKept },
        { "too small to be worth keeping", { kWarmBytesSmallest - 1 }, 0 },
        { "larger than a kept buffer may be", { kWarmBytesLargest + 1 }, 0 },
        { "at both size bounds", { kWarmBytesSmallest, kWarmBytesLargest }, 2 },
    };
    for (auto const& c : cases) {
        drain();
        for (auto capacity : c.given)
            give_warm_bytes(with_capacity(capacity));
        std::size_t kept = 0;
        // One more take than was given, so a buffer handed out twice would be counted.
        for (std::size_t i = 0; i < c.given.size() + 1; ++i)
            kept += take_warm_bytes(1).capacity() > 1;
        EXPECT_EQ(kept, c.kept) << c.what;
    }
    drain();
}

// Buffers too small for what is now asked leave their places, one per
// miss, to ones that fit.
TEST(WarmBytes, AMissFreesAPlaceHeldByABufferTooSmall)
{
    drain();
    for (std::size_t i = 0; i < kWarmBytesKept; ++i)
        give_warm_bytes(with_capacity(kWarmBytesSmallest));
    // With the places full of the smallest buffers, this miss must give one up.
    EXPECT_EQ(take_warm_bytes(kWarmBytesLargest).capacity(), kWarmBytesLargest);
    // Told apart by capacity: a new buffer has exactly the capacity asked for.
    give_warm_bytes(with_capacity(kWarmBytesLargest - 4096));
    // Asking for 4096 less than the buffer just given shows the kept one came back: a new one
    // would have the smaller capacity.
    EXPECT_EQ(take_warm_bytes(kWarmBytesLargest - 8192).capacity(), kWarmBytesLargest - 4096)
        << "the large buffer found no place";
    drain();
}

}
