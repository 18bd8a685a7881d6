/*
 * Passes large byte buffers from finished users to new ones through one process-wide pool guarded
 * by a mutex. give_warm_bytes puts a buffer in, take_warm_bytes moves one out, and
 * reserve_warm_bytes joins the two to grow a filled buffer. A buffer belongs either to the pool or
 * to one holder at a time.
 */
#include "framework/core/warm_bytes.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace framework {

namespace {

    struct Kept {
        std::mutex lock;
        std::vector<std::vector<std::uint8_t>> buffers;
    };

    Kept& kept()
    {
        static Kept instance;
        return instance;
    }

}

std::vector<std::uint8_t> take_warm_bytes(std::size_t capacity)
{
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> too_small;
    {
        auto& pool = kept();
        std::scoped_lock guard(pool.lock);
        auto found = std::ranges::find_if(
            pool.buffers, [capacity](auto const& buffer) { return buffer.capacity() >= capacity; });
        if (found != pool.buffers.end()) {
            bytes = std::move(*found);
            pool.buffers.erase(found);
        } else if (!pool.buffers.empty()) {
            // None fits what is asked now: the oldest makes room for one that will.
            too_small = std::move(pool.buffers.front());
            pool.buffers.erase(pool.buffers.begin());
        }
    }
    // Does nothing for a kept buffer that fits; otherwise it allocates, after the lock is
    // released. too_small is freed on return, also outside the lock.
    bytes.reserve(capacity);
    return bytes;
}

void reserve_warm_bytes(std::vector<std::uint8_t>& bytes, std::size_t capacity)
{
    if (bytes.capacity() >= capacity)
        return;
    auto room = take_warm_bytes(capacity);
    room.assign(bytes.begin(), bytes.end());
    give_warm_bytes(std::exchange(bytes, std::move(room)));
}

void give_warm_bytes(std::vector<std::uint8_t> bytes)
{
    if (bytes.capacity() < kWarmBytesSmallest || bytes.capacity() > kWarmBytesLargest)
        return;
    // Drops the content but not the capacity, by which take_warm_bytes searches.
    bytes.clear();
    auto& pool = kept();
    std::scoped_lock guard(pool.lock);
    if (pool.buffers.size() < kWarmBytesKept)
        pool.buffers.push_back(std::move(bytes));
}

}
