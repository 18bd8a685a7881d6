// In-process HTTP(S) servers on a loopback address for tests: routes are
// registered on `server` before `start`, which binds a free port and serves on
// a thread of its own until `stop` or destruction.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace kelvora::testing {

template <typename Server> class BasicHttpServer {
public:
    template <typename... ServerArgs>
    explicit BasicHttpServer(std::string address, ServerArgs&&... server_args)
        : server(std::forward<ServerArgs>(server_args)...)
        , m_address(std::move(address))
    {
        server.new_task_queue = [] { return new httplib::ThreadPool(32); };
        // One request per connection: the server closes it at once after the
        // answer ("Connection: close"), so stopping never waits for idle ones.
        server.set_keep_alive_max_count(1);
    }
    ~BasicHttpServer() { stop(); }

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
        return std::string(std::is_same_v<Server, httplib::Server> ? "http" : "https") + "://" + m_address
            + ":" + std::to_string(m_port) + path;
    }

    Server server;

private:
    std::string m_address;
    int m_port { 0 };
    std::thread m_thread;
};

class HttpServer : public BasicHttpServer<httplib::Server> {
public:
    explicit HttpServer(std::string address = "127.0.0.1")
        : BasicHttpServer(std::move(address))
    {
    }
};

// Serves with the certificate and key in the given PEM files.
class HttpsServer : public BasicHttpServer<httplib::SSLServer> {
public:
    HttpsServer(std::string const& certificate, std::string const& key, std::string address = "127.0.0.1")
        : BasicHttpServer(std::move(address), certificate.c_str(), key.c_str())
    {
    }
};

}
