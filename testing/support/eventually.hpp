// Waits for a condition that work on other threads makes true, looking
// every millisecond; false once `limit` has passed, so a test fails where
// it waited instead of hanging.
#pragma once

#include <chrono>
#include <thread>

namespace kelvora::testing {

template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}
