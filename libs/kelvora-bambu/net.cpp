/*
 * Vets server names, opens TCP connections and runs client-side TLS handshakes. A caller checks
 * the name, gets a socket from `connect`, moves it with an SSL context into a `TlsConnection`, and
 * passes that to `handshake`. Asio failures arrive as error codes in tuples and are returned as
 * values.
 */
#include "libs/kelvora-bambu/net.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace kelvora_bambu::bambu::net {

namespace asio = boost::asio;

namespace {

    constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

    bool is_address(std::string const& name)
    {
        boost::system::error_code error;
        asio::ip::make_address(name, error);
        return !error;
    }

}

bool valid_server_name(std::string_view name)
{
    if (is_address(std::string(name)))
        return true;
    // One trailing dot is dropped: "a.b." is judged as "a.b", while "a.." leaves "a.", whose empty
    // last label is refused.
    if (name.ends_with('.'))
        name.remove_suffix(1);
    if (name.empty() || name.size() > 253)
        return false;
    std::size_t start = 0;
    while (true) {
        auto end = name.find('.', start);
        auto label = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        bool ok = !label.empty() && label.size() <= 63 && std::ranges::all_of(label, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                || c == '_';
        });
        if (!ok)
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

framework::Task<std::expected<tcp::socket, std::string>> connect(std::string name, std::uint16_t port)
{
    auto executor = co_await asio::this_coro::executor;
    tcp::resolver resolver(executor);
    auto [resolve_error, results] = co_await resolver.async_resolve(name, std::to_string(port), use_tuple);
    if (resolve_error)
        co_return std::unexpected(resolve_error.message());
    if (results.empty())
        co_return std::unexpected(std::string("no address"));
    std::string last;
    for (auto const& entry : results) {
        tcp::socket socket(executor);
        auto [error] = co_await socket.async_connect(entry.endpoint(), use_tuple);
        if (!error)
            co_return std::move(socket);
        last = error.message();
    }
    co_return std::unexpected(last);
}

// The Asio context takes over the released SSL_CTX. `context` must stay declared before `stream`,
// which is built from it.
TlsConnection::TlsConnection(tcp::socket socket, tls::SslCtxPtr ssl_context)
    : context(ssl_context.release())
    , stream(std::move(socket), context)
{
}

framework::Task<boost::system::error_code> handshake(TlsConnection& connection, std::string name)
{
    // The SNI extension carries DNS names only, so an address literal is not sent.
    if (!is_address(name))
        SSL_set_tlsext_host_name(connection.stream.native_handle(), name.c_str());
    // The slot points into `connection`, which must therefore stay in place while the handshake is
    // suspended; it is cleared on success and on error alike.
    tls::set_failure_slot(connection.stream.native_handle(), &connection.verifier_failure);
    auto [error] = co_await connection.stream.async_handshake(asio::ssl::stream_base::client, use_tuple);
    tls::set_failure_slot(connection.stream.native_handle(), nullptr);
    co_return error;
}

}
