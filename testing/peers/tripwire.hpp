// A listener that no request may reach: it stands for a forbidden host on a
// free loopback port, accepts every connection, counts it and closes it.
// Tests check `connections()` after the calls that must not get through.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace kelvora::testing {

class Tripwire {
public:
    explicit Tripwire(std::string const& address = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        socklen_t length = sizeof local;
        if (m_fd < 0 || ::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1
            || ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(m_fd, 64) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            if (m_fd >= 0)
                ::close(m_fd);
            throw std::runtime_error("tripwire: cannot listen on " + address);
        }
        m_port = ntohs(local.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    Tripwire(Tripwire const&) = delete;
    Tripwire& operator=(Tripwire const&) = delete;
    ~Tripwire()
    {
        m_stopping = true;
        m_thread.join();
        ::close(m_fd);
    }

    int port() const { return m_port; }
    int connections() const { return m_connections.load(); }

private:
    void run()
    {
        while (!m_stopping) {
            pollfd ready { m_fd, POLLIN, 0 };
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            int peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                continue;
            ++m_connections;
            ::close(peer);
        }
    }

    int m_fd { -1 };
    int m_port { 0 };
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_connections { 0 };
    std::thread m_thread;
};

}
