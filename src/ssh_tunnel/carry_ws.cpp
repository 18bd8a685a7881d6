/*
 * Carries a connection over an unencrypted WebSocket, built on the local socket's executor so that
 * both sockets complete on the same one.
 */
#include "src/ssh_tunnel/carry_stream.hpp"

namespace kelvora::ssh_tunnel {

framework::Task<void> carry_over_ws(boost::asio::ip::tcp::socket& local, Endpoints const& endpoints,
    HandshakeRequest const& request, Activity& activity)
{
    stream::websocket::stream<stream::beast::tcp_stream> ws(local.get_executor());
    co_await stream::open_and_carry(ws, endpoints, request, local, activity);
}

}
