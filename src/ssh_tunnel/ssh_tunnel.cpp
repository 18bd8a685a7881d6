#include "ssh_tunnel/ssh_tunnel.hpp"

#include <framework/runtime.h>
#include <net/fields.hpp>
#include <net/url.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace kelvora::ssh_tunnel {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::use_awaitable;
using framework::Task;

constexpr std::size_t kReadSize = 16384;
constexpr auto tuple_awaitable = asio::as_tuple(use_awaitable);

void diagnostic(std::string const& line) { std::fputs((line + "\n").c_str(), stderr); }

// When bytes or connections last passed, for the idle close.
class Activity {
public:
    Activity() { touch(); }
    void touch() { m_last = std::chrono::steady_clock::now().time_since_epoch().count(); }
    std::chrono::steady_clock::duration idle() const
    {
        return std::chrono::steady_clock::now().time_since_epoch() - std::chrono::steady_clock::duration(m_last.load());
    }

private:
    std::atomic<std::chrono::steady_clock::rep> m_last;
};

// What every connection of one open shares.
struct Target {
    std::string url;
    std::string token;
    std::string extra_ca_file;
    std::shared_ptr<Activity> activity;
};

// The listener and its idle timer; both are used on the strand only.
struct Listener {
    explicit Listener(asio::strand<asio::io_context::executor_type> on)
        : strand(on)
        , acceptor(on)
        , idle_timer(on)
    {
    }
    void close_here()
    {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        idle_timer.cancel();
    }

    asio::strand<asio::io_context::executor_type> strand;
    tcp::acceptor acceptor;
    asio::steady_timer idle_timer;
};

std::mutex g_lock; // guards g_running
std::shared_ptr<Listener> g_running;

Task<void> close_listener(std::shared_ptr<Listener> listener)
{
    auto close = [listener]() -> Task<void> {
        listener->close_here();
        co_return;
    };
    co_await asio::co_spawn(listener->strand, std::move(close), use_awaitable);
}

// Both directions of one connection; the local side closes when both end.
template<typename WebSocket>
Task<void> carry(tcp::socket& local, WebSocket& ws, Activity& activity)
{
    using namespace asio::experimental::awaitable_operators;
    ws.binary(true);
    auto up = [&]() -> Task<void> {
        std::vector<char> buffer(kReadSize, 0);
        for (;;) {
            auto [read_error, n] = co_await local.async_read_some(asio::buffer(buffer), tuple_awaitable);
            if (read_error || n == 0)
                break;
            activity.touch();
            auto [send_error, sent] = co_await ws.async_write(asio::buffer(buffer.data(), n), tuple_awaitable);
            if (send_error)
                break;
        }
        // A failed close changes nothing: this direction ends either way.
        boost::system::error_code ignored;
        co_await ws.async_close(websocket::close_code::normal, asio::redirect_error(use_awaitable, ignored));
    };
    auto down = [&]() -> Task<void> {
        beast::flat_buffer message;
        for (;;) {
            message.clear();
            auto [receive_error, n] = co_await ws.async_read(message, tuple_awaitable);
            if (receive_error)
                break;
            if (!ws.got_binary())
                continue;
            activity.touch();
            auto [write_error, written] = co_await asio::async_write(local, message.data(), tuple_awaitable);
            if (write_error || written == 0)
                break;
        }
    };
    auto both = up() && down();
    co_await std::move(both);
}

template<typename WebSocket>
void authorise(WebSocket& ws, std::string const& authorization)
{
    ws.set_option(websocket::stream_base::decorator([authorization](websocket::request_type& request) {
        request.set(beast::http::field::authorization, authorization);
    }));
}

struct HandshakeRequest {
    std::string host;
    std::string path;
    std::string authorization;
};

// Connects (with TLS first on a secure stream), shakes hands with the proxy
// and carries the connection; a failure is one line on standard error.
template<typename WebSocket>
Task<void> open_and_carry(WebSocket& ws, tcp::resolver::results_type const& endpoints, HandshakeRequest const& request,
    tcp::socket& local, Activity& activity)
{
    auto [connect_error, connected] = co_await beast::get_lowest_layer(ws).async_connect(endpoints, tuple_awaitable);
    boost::system::error_code error = connect_error;
    if constexpr (!std::is_same_v<WebSocket, websocket::stream<beast::tcp_stream>>) {
        if (!error) {
            auto [tls_error] = co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client, tuple_awaitable);
            error = tls_error;
        }
    }
    if (!error) {
        authorise(ws, request.authorization);
        auto [handshake_error] = co_await ws.async_handshake(request.host, request.path, tuple_awaitable);
        error = handshake_error;
    }
    if (error) {
        diagnostic(fmt::format("ssh: не удалось открыть туннель: {}", error.message()));
        co_return;
    }
    co_await carry(local, ws, activity);
}

std::string resolvable(framework::net::Url const& url)
{
    if (url.host_kind == framework::net::Url::HostKind::Ipv6 && url.host.size() >= 2)
        return url.host.substr(1, url.host.size() - 2);
    return url.host;
}

Task<void> serve_connection(tcp::socket local, std::shared_ptr<Target> target)
{
    auto executor = local.get_executor();
    auto url = framework::net::parse_url(target->url);
    if (url && url->scheme != "ws" && url->scheme != "wss")
        url = std::unexpected(fmt::format("unsupported scheme {}", url->scheme));
    if (!url) {
        diagnostic(fmt::format("ssh: неверный адрес туннеля: {}", url.error()));
        co_return;
    }
    auto const authorization = "Bearer " + target->token;
    if (!framework::net::is_field_value(authorization))
        co_return;
    auto const host = resolvable(*url);
    auto const port = std::to_string(url->port_or_default().value_or(url->scheme == "wss" ? 443 : 80));
    auto const path = url->path + (url->query ? "?" + *url->query : std::string());
    auto const host_header = url->host + (url->port ? ":" + std::to_string(*url->port) : std::string());

    tcp::resolver resolver(executor);
    auto [resolve_error, endpoints] = co_await resolver.async_resolve(host, port, tuple_awaitable);
    if (resolve_error) {
        diagnostic(fmt::format("ssh: не удалось открыть туннель: {}", resolve_error.message()));
        co_return;
    }
    HandshakeRequest request;
    request.host = host_header;
    request.path = path;
    request.authorization = authorization;
    if (url->scheme == "ws") {
        websocket::stream<beast::tcp_stream> ws(executor);
        co_await open_and_carry(ws, endpoints, request, local, *target->activity);
        co_return;
    }
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.set_default_verify_paths();
    boost::system::error_code missing_ca; // the system's store still serves
    if (!target->extra_ca_file.empty())
        tls.load_verify_file(target->extra_ca_file, missing_ca);
    tls.set_verify_mode(asio::ssl::verify_peer);
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(executor, tls);
    ws.next_layer().set_verify_callback(asio::ssl::host_name_verification(host));
    if (url->host_kind == framework::net::Url::HostKind::Domain)
        SSL_set_tlsext_host_name(ws.next_layer().native_handle(), host.c_str());
    co_await open_and_carry(ws, endpoints, request, local, *target->activity);
}

Task<void> accept_loop(std::shared_ptr<Listener> listener, std::shared_ptr<Target> target)
{
    for (;;) {
        // Each connection on a strand of its own: its two directions share one WebSocket.
        auto strand = asio::make_strand(framework::runtime::io());
        auto [error, socket] = co_await listener->acceptor.async_accept(strand, tuple_awaitable);
        if (error == asio::error::would_block)
            continue;
        if (error)
            break;
        target->activity->touch();
        auto serving = serve_connection(std::move(socket), target);
        asio::co_spawn(strand, std::move(serving), asio::detached);
    }
    listener->close_here();
}

// Closes the listener once nothing has passed for `limit`.
Task<void> idle_watch(std::shared_ptr<Listener> listener, std::shared_ptr<Activity> activity, std::chrono::milliseconds limit)
{
    while (listener->acceptor.is_open()) {
        auto idle = activity->idle();
        if (idle >= limit) {
            listener->close_here();
            break;
        }
        listener->idle_timer.expires_after(limit - idle);
        auto [error] = co_await listener->idle_timer.async_wait(tuple_awaitable);
        if (error)
            break;
    }
}

std::expected<void, boost::system::error_code> bind_local(tcp::acceptor& acceptor, std::uint16_t port)
{
    boost::system::error_code error;
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        return std::unexpected(error);
    }
    return {};
}

std::shared_ptr<Listener> take_running()
{
    std::scoped_lock guard(g_lock);
    return std::exchange(g_running, nullptr);
}

}

void to_json(nlohmann::json& out, TunnelInfo const& info) { out = { { "port", info.port } }; }

std::string ws_url(std::string_view base)
{
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    std::string url;
    if (base.starts_with("https://"))
        url = "wss://" + std::string(base.substr(8));
    else if (base.starts_with("http://"))
        url = "ws://" + std::string(base.substr(7));
    else
        url = "ws://" + std::string(base);
    return url + "/quorvane/ssh";
}

Task<void> close_ssh_tunnel()
{
    if (auto running = take_running()) {
        auto closing = close_listener(std::move(running));
        co_await std::move(closing);
    }
}

Task<framework::Result<TunnelInfo>> open_ssh_tunnel(std::string const& base_url, std::string const& token, Settings const& settings)
{
    auto closing = close_ssh_tunnel();
    co_await std::move(closing);

    auto listener = std::make_shared<Listener>(asio::make_strand(framework::runtime::io()));
    if (!bind_local(listener->acceptor, settings.preferred_port)) {
        if (auto second = bind_local(listener->acceptor, 0); !second)
            co_return std::unexpected(fmt::format("не удалось открыть локальный порт: {}", second.error().message()));
    }
    boost::system::error_code error;
    auto local = listener->acceptor.local_endpoint(error);
    if (error)
        co_return std::unexpected(error.message());

    auto target = std::make_shared<Target>();
    target->url = ws_url(base_url);
    target->token = token;
    target->extra_ca_file = settings.extra_ca_file;
    target->activity = std::make_shared<Activity>();
    auto accepting = accept_loop(listener, target);
    asio::co_spawn(listener->strand, std::move(accepting), asio::detached);
    auto watching = idle_watch(listener, target->activity, settings.idle_limit);
    asio::co_spawn(listener->strand, std::move(watching), asio::detached);

    std::shared_ptr<Listener> raced;
    {
        std::scoped_lock guard(g_lock);
        raced = std::exchange(g_running, listener);
    }
    // An open that ran at the same time: its listener would be left open with nobody to close it.
    if (raced) {
        auto closing_raced = close_listener(std::move(raced));
        co_await std::move(closing_raced);
    }
    TunnelInfo info;
    info.port = local.port();
    co_return info;
}

}
