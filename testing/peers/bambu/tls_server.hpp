// A loopback TCP server on its own thread for the probe and session tests:
// it serves TLS with a given chain, stays silent, or answers garbage.
#pragma once

#include "testing/peers/bambu/pki.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <thread>

namespace test_server {

namespace asio = boost::asio;
using asio::ip::tcp;

// Chooses what an accepted connection meets: a server-side TLS handshake, silence on a socket that
// stays open, or plain bytes that are no TLS record followed by a close. The constructor listens
// on a port the system picks, and a single thread runs the handlers, which share the TLS context.
enum class Mode { Tls, Silent, Garbage };

class Server {
public:
    // `chain` is the leaf first, then what the server sends after it.
    Server(Mode mode, std::vector<pki::Issued const*> chain = {})
        : m_mode(mode)
        , m_acceptor(m_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
        , m_tls(asio::ssl::context::tls_server)
    {
        if (!chain.empty()) {
            SSL_CTX_use_certificate(m_tls.native_handle(), chain[0]->cert.get());
            SSL_CTX_use_PrivateKey(m_tls.native_handle(), chain[0]->key.get());
            for (std::size_t i = 1; i < chain.size(); ++i) {
                // SSL_CTX_add_extra_chain_cert takes over the caller's reference, unlike the two
                // use calls above, which add their own. The extra reference keeps the certificate
                // valid for its owner too.
                X509_up_ref(chain[i]->cert.get());
                SSL_CTX_add_extra_chain_cert(m_tls.native_handle(), chain[i]->cert.get());
            }
        }
        // Queued before the thread starts, because run() returns at once when the context has no
        // work.
        accept();
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~Server()
    {
        // An accept is normally still pending, so run() would not return by itself and the join
        // would hang.
        m_io.stop();
        m_thread.join();
    }
    std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }
    std::string host() const { return "127.0.0.1:" + std::to_string(port()); }

private:
    void accept()
    {
        m_acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
            if (error)
                return;
            auto held = std::make_shared<asio::ssl::stream<tcp::socket>>(std::move(socket), m_tls);
            if (m_mode == Mode::Tls) {
                held->async_handshake(asio::ssl::stream_base::server, [held](boost::system::error_code) {});
            } else if (m_mode == Mode::Garbage) {
                // The handler holds both the text and the stream, since async_write needs them
                // alive until it completes.
                auto text = std::make_shared<std::string>("220 garbage service ready\r\n\r\n\x01\x02\x03");
                asio::async_write(held->next_layer(), asio::buffer(*text),
                    [held, text](boost::system::error_code, std::size_t) { held->next_layer().close(); });
            } else {
                // Without this reference the stream would die with the handler, and the client
                // would see a close instead of silence.
                m_silent.push_back(held);
            }
            accept();
        });
    }

    Mode m_mode;
    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    asio::ssl::context m_tls;
    std::vector<std::shared_ptr<asio::ssl::stream<tcp::socket>>> m_silent;
    std::thread m_thread;
};

}
