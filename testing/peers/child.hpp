// Ends a program a test started. A peer that outlives SIGTERM must not hang
// the test: websockify, for one, loses the signal when it lands while a
// finalizer runs. After `grace` the child gets SIGKILL.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace kelvora::testing {

inline void end_child(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(10))
{
    kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + grace;
    while (true) {
        auto ended = waitpid(pid, nullptr, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
}

}
