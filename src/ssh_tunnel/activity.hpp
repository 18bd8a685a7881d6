// When bytes or connections last passed through the tunnel, for its idle close.
#pragma once

#include <atomic>
#include <chrono>

namespace kelvora::ssh_tunnel {

class Activity {
public:
    Activity() { touch(); }
    void touch() { m_last = std::chrono::steady_clock::now().time_since_epoch().count(); }
    std::chrono::steady_clock::duration idle() const
    {
        return std::chrono::steady_clock::now().time_since_epoch()
            - std::chrono::steady_clock::duration(m_last.load());
    }

private:
    std::atomic<std::chrono::steady_clock::rep> m_last;
};

}
