#include "framework/core/log.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace framework;

// A sink that refers to an object ending right after it is replaced (a test's
// capture of warnings, say) must not be called, nor still be running, once
// `set_sink` has returned.
TEST(LogSink, ReplacingWaitsForARecordInTheOldSink)
{
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> replaced = false;
    std::atomic<bool> ran_after_replacing = false;
    log::set_sink([&](log::Level, std::string_view, std::string_view message) {
        if (message != "in the old sink")
            return;
        entered.set_value();
        released.wait();
        ran_after_replacing = replaced.load();
    });
    std::thread logging([] { log::write(log::Level::Info, "test", "in the old sink"); });
    entered.get_future().wait();
    std::thread replacing([&] {
        log::set_sink(nullptr);
        replaced = true;
    });
    // A replacement that does not wait returns within this time and is then
    // caught; one that waits is still blocked, whatever the machine's speed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    release.set_value();
    logging.join();
    replacing.join();
    EXPECT_FALSE(ran_after_replacing);
}
