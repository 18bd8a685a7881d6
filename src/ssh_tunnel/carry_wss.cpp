/*
 * Carries a connection over TLS, with a context that trusts the system's store and optionally one
 * more CA file, and a stream that checks the certificate against the peer's host name before the
 * WebSocket handshake starts.
 */
#include "src/ssh_tunnel/carry_stream.hpp"

#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace kelvora::ssh_tunnel {

framework::Task<void> carry_over_wss(boost::asio::ip::tcp::socket& local, Endpoints const& endpoints,
    HandshakeRequest const& request, TlsPeer const& peer, Activity& activity)
{
    namespace asio = boost::asio;
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.set_default_verify_paths();
    boost::system::error_code missing_ca; // the system's store still serves
    if (!peer.extra_ca_file.empty())
        tls.load_verify_file(peer.extra_ca_file, missing_ca);
    tls.set_verify_mode(asio::ssl::verify_peer);
    stream::websocket::stream<stream::beast::ssl_stream<stream::beast::tcp_stream>> ws(
        local.get_executor(), tls);
    ws.next_layer().set_verify_callback(asio::ssl::host_name_verification(peer.host));
    // Server name indication is defined for domain names, not addresses; the host name check
    // applies to both.
    if (peer.send_server_name)
        SSL_set_tlsext_host_name(ws.next_layer().native_handle(), peer.host.c_str());
    co_await stream::open_and_carry(ws, endpoints, request, local, activity);
}

}
