// When bytes or connections last passed through the tunnel, for its idle close.
#pragma once

#include "framework/core/clock.hpp"

#include <atomic>
#include <chrono>

namespace kelvora::ssh_tunnel {

class Activity {
public:
    explicit Activity(framework::Clock const& clock)
        : m_clock(clock)
    {
        touch();
    }
    void touch() { m_last = m_clock.now().time_since_epoch().count(); }
    std::chrono::steady_clock::duration idle() const
    {
        return m_clock.now().time_since_epoch() - std::chrono::steady_clock::duration(m_last.load());
    }

private:
    framework::Clock const& m_clock;
    std::atomic<std::chrono::steady_clock::rep> m_last;
};

}
