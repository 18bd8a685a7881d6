// The carrying of carry.hpp for any Beast WebSocket stream; included by the
// two files that instantiate it.
#pragma once

#include "src/ssh_tunnel/carry.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <fmt/format.h>

#include <type_traits>
#include <vector>

namespace kelvora::ssh_tunnel::stream {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// Upper bound for one read from the local socket, and so for one outgoing message.
inline constexpr std::size_t kReadSize = 16384;
// Errors come back as the first element of the tuple and are not thrown, so the loops below can
// end with a plain break.
inline constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

// Both directions of one connection; the local side closes when both end.
template <typename WebSocket>
framework::Task<void> carry(asio::ip::tcp::socket& local, WebSocket& ws, Activity& activity)
{
    using namespace asio::experimental::awaitable_operators;
    ws.binary(true);
    auto up = [&]() -> framework::Task<void> {
        std::vector<char> buffer(kReadSize, 0);
        for (;;) {
            auto [read_error, n] = co_await local.async_read_some(asio::buffer(buffer), tuple_awaitable);
            if (read_error || n == 0)
                break;
            activity.touch();
            auto [send_error, sent]
                = co_await ws.async_write(asio::buffer(buffer.data(), n), tuple_awaitable);
            if (send_error)
                break;
        }
        // A failed close changes nothing: this direction ends either way.
        boost::system::error_code ignored;
        // The closing handshake also ends `down`: once the peer answers it, the pending async_read
        // there completes with an error.
        co_await ws.async_close(
            websocket::close_code::normal, asio::redirect_error(asio::use_awaitable, ignored));
    };
    auto down = [&]() -> framework::Task<void> {
        beast::flat_buffer message;
        for (;;) {
            // async_read appends to the buffer. Without the clear, "ab" followed by "cd" would
            // reach the local side as "ab" and then "abcd".
            message.clear();
            auto [receive_error, n] = co_await ws.async_read(message, tuple_awaitable);
            if (receive_error)
                break;
            // Text messages are dropped before touch(), so they do not put off the idle close.
            if (!ws.got_binary())
                continue;
            activity.touch();
            auto [write_error, written] = co_await asio::async_write(local, message.data(), tuple_awaitable);
            if (write_error || written == 0)
                break;
        }
    };
    // `&&` waits for both directions. The lambdas are named locals because their coroutines reach
    // the socket, the stream and the activity through them until the end.
    auto both = up() && down();
    co_await std::move(both);
}

template <typename WebSocket> void authorise(WebSocket& ws, std::string const& authorization)
{
    // The decorator runs when async_handshake builds the upgrade request, so it has to be set
    // before that call. It holds its own copy of the header value.
    ws.set_option(websocket::stream_base::decorator([authorization](websocket::request_type& request) {
        request.set(beast::http::field::authorization, authorization);
    }));
}

// Connects (with TLS first on a secure stream), shakes hands with the proxy
// and carries the connection.
template <typename WebSocket>
framework::Task<void> open_and_carry(WebSocket& ws, Endpoints const& endpoints,
    HandshakeRequest const& request, asio::ip::tcp::socket& local, Activity& activity)
{
    auto [connect_error, connected]
        = co_await beast::get_lowest_layer(ws).async_connect(endpoints, tuple_awaitable);
    boost::system::error_code error = connect_error;
    // Decided at compile time: the layer under a plain WebSocket is a TCP stream, which has no
    // async_handshake, so this branch would not compile for it.
    if constexpr (!std::is_same_v<WebSocket, websocket::stream<beast::tcp_stream>>) {
        if (!error) {
            auto [tls_error]
                = co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client, tuple_awaitable);
            error = tls_error;
        }
    }
    if (!error) {
        authorise(ws, request.authorization);
        auto [handshake_error] = co_await ws.async_handshake(request.host, request.path, tuple_awaitable);
        error = handshake_error;
    }
    // The three steps share this exit, and the error is that of the first one to fail. Nothing has
    // been read from the local socket by then.
    if (error) {
        diagnostic(fmt::format("ssh: не удалось открыть туннель: {}", error.message()));
        co_return;
    }
    co_await carry(local, ws, activity);
}

}
