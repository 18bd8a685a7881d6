// The network steps that the probe and the MQTT session share: a TCP
// connection to a host text's name and port, and a TLS client handshake
// judged by a printer verifier. Tasks on the runtime.
#pragma once

#include "libs/kelvora-bambu/tls.hpp"

#include "framework/core/task.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

#include <expected>
#include <memory>
#include <string>

namespace kelvora_bambu::bambu::net {

using tcp = boost::asio::ip::tcp;

// A DNS name or an IP address literal.
bool valid_server_name(std::string_view name);

// Connects to each address of `name` in turn; the error text of the last
// failure otherwise. `name` must be a valid server name.
framework::Task<std::expected<tcp::socket, std::string>> connect(std::string name, std::uint16_t port);

struct TlsConnection {
    TlsConnection(tcp::socket socket, tls::SslCtxPtr context);
    boost::asio::ssl::context context;
    boost::asio::ssl::stream<tcp::socket> stream;
    // What the verifier said when it refused the server's certificate.
    std::string verifier_failure;
};

// The handshake's error, none on success.
framework::Task<boost::system::error_code> handshake(TlsConnection& connection, std::string name);

}
