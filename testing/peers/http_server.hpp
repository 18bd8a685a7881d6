// An in-process HTTP server on a loopback address for tests: routes are
// registered on `server` before `start`, which binds a free port and serves on
// a thread of its own until the object is destroyed.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace kelvora::testing {

class HttpServer {
public:
    explicit HttpServer(std::string address = "127.0.0.1")
        : m_address(std::move(address))
    {
        server.new_task_queue = [] { return new httplib::ThreadPool(32); };
        server.set_keep_alive_timeout(0);
    }
    ~HttpServer() { stop(); }

    void start()
    {
        m_port = server.bind_to_any_port(m_address);
        m_thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop()
    {
        if (m_thread.joinable()) {
            server.stop();
            m_thread.join();
        }
    }

    int port() const { return m_port; }
    std::string url(std::string const& path = "/") const
    {
        return "http://" + m_address + ":" + std::to_string(m_port) + path;
    }

    httplib::Server server;

private:
    std::string m_address;
    int m_port { 0 };
    std::thread m_thread;
};

}
