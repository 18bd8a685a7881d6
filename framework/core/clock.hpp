// Monotonic time and waits on it, behind one interface so that tests can run
// limits of minutes on a clock they move themselves.
// Threads: any; a wait resumes on the waiting coroutine's executor.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>

namespace framework {

class Clock {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual time_point now() const = 0;
    // Resumes with true once `at` has come, or with false when the wait is cancelled.
    virtual boost::asio::awaitable<bool> sleep_until(time_point at) const = 0;
};

// The steady clock of the machine, for the life of the process.
Clock const& steady_clock();

}
