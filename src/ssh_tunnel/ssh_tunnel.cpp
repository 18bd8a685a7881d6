/*
 * Runs the local listener and turns each accepted connection into a WebSocket to the proxy.
 * Opening closes the running listener, binds a port, starts accept_loop and idle_watch on the new
 * listener's strand and then puts it in g_running. Accepted sockets go to serve_connection, which
 * works out the address and headers and awaits the plain or TLS carry. The connections and the
 * idle watch share one Activity. A running listener is closed through Listener::close_here, which
 * makes accept_loop end and send the report, if there is one.
 */
#include "src/ssh_tunnel/ssh_tunnel.hpp"

#include "src/ssh_tunnel/carry.hpp"

#include "framework/asio/run_on.hpp"
#include "framework/core/runtime.hpp"
#include "framework/net/fields.hpp"
#include "framework/net/url.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>
#include <optional>

namespace kelvora::ssh_tunnel {

namespace {

    namespace asio = boost::asio;
    using tcp = asio::ip::tcp;
    using asio::use_awaitable;
    using framework::Task;

    constexpr auto tuple_awaitable = asio::as_tuple(use_awaitable);

    // What every connection of one open shares.
    struct Target {
        std::string url;
        std::string token;
        std::string extra_ca_file;
        std::shared_ptr<Activity> activity;
    };

    // The listener and the stop of its idle watch; both are used on the strand only.
    struct Listener {
        explicit Listener(asio::strand<asio::io_context::executor_type> on)
            : strand(on)
            , acceptor(on)
        {
        }
        // The first close decides the report: `report` is the reason to tell,
        // none for a close the user asked for.
        void close_here(std::optional<CloseReason> report)
        {
            if (!closed) {
                closed = true;
                reported = report;
            }
            // Closing completes the pending async_accept with an error, and that is what ends
            // accept_loop.
            boost::system::error_code ignored;
            acceptor.close(ignored);
            idle_stop.emit(asio::cancellation_type::terminal);
        }

        asio::strand<asio::io_context::executor_type> strand;
        tcp::acceptor acceptor;
        asio::cancellation_signal idle_stop;
        std::uint16_t port { 0 };
        OnClosed on_closed;
        bool closed { false };
        std::optional<CloseReason> reported;
    };

    std::mutex g_lock; // guards g_running
    // The coroutines hold references of their own, so emptying this slot does not destroy a
    // listener. One that closed by itself stays here until the next open or close, where closing
    // it again changes nothing.
    std::shared_ptr<Listener> g_running;

    Task<void> close_listener(std::shared_ptr<Listener> listener)
    {
        // A named local, because the coroutine reads the captured listener through this closure
        // while it runs on the strand.
        auto close = [listener]() -> Task<void> {
            listener->close_here(std::nullopt);
            co_return;
        };
        co_await framework::run_on(listener->strand, close());
    }

    std::string resolvable(framework::net::Url const& url)
    {
        // The resolver takes an IPv6 address without brackets: "[::1]" has five characters, and
        // substr(1, 3) gives "::1". The size check keeps the subtraction from wrapping.
        if (url.host_kind == framework::net::Url::HostKind::Ipv6 && url.host.size() >= 2)
            return url.host.substr(1, url.host.size() - 2);
        return url.host;
    }

    // Holds the Target by shared pointer, so the URL, token and activity outlive the listener for
    // a connection that runs on after the close.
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
        // Checked before the name is resolved or the proxy contacted: a line break in the token
        // would end the header line and start another.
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
            // The carry takes the socket, endpoints and request by reference. They live in this
            // coroutine's frame, so it must be awaited here and not spawned.
            co_await carry_over_ws(local, endpoints, request, *target->activity);
            co_return;
        }
        TlsPeer peer;
        peer.host = host;
        peer.send_server_name = url->host_kind == framework::net::Url::HostKind::Domain;
        peer.extra_ca_file = target->extra_ca_file;
        co_await carry_over_wss(local, endpoints, request, peer, *target->activity);
    }

    // The loop ends with the listener, however it closed, so the report is sent here and only here.
    Task<void> accept_loop(std::shared_ptr<Listener> listener, std::shared_ptr<Target> target)
    {
        for (;;) {
            // Each connection on a strand of its own: its two directions share one WebSocket.
            auto strand = asio::make_strand(framework::runtime::io());
            // The accepted socket is bound to the new strand, so serve_connection and the
            // WebSocket it creates take that strand from the socket's executor.
            auto [error, socket] = co_await listener->acceptor.async_accept(strand, tuple_awaitable);
            if (error == asio::error::would_block)
                continue;
            if (error)
                break;
            // The accept itself counts as traffic, even if the proxy is never reached.
            target->activity->touch();
            auto serving = serve_connection(std::move(socket), target);
            asio::co_spawn(strand, std::move(serving), asio::detached);
        }
        // Keeps an earlier reason: after an idle close it stays `idle`, after a user's close it
        // stays empty. Only a failed accept on an open listener becomes `error`.
        listener->close_here(CloseReason::error);
        if (listener->reported && listener->on_closed)
            listener->on_closed(Closed { listener->port, *listener->reported });
    }

    // Closes the listener once nothing has passed for `limit`.
    Task<void> idle_watch(std::shared_ptr<Listener> listener, std::shared_ptr<Activity> activity,
        std::chrono::milliseconds limit, framework::Clock const& clock)
    {
        while (listener->acceptor.is_open()) {
            auto idle = activity->idle();
            if (idle >= limit) {
                listener->close_here(CloseReason::idle);
                break;
            }
            // Sleeps to the earliest moment the limit can be reached, then measures again. With a
            // limit of 15 minutes and traffic 5 minutes ago it sleeps 10; if traffic passed 4
            // minutes before it wakes, it sleeps 11 more.
            if (!co_await clock.sleep_until(clock.now() + (limit - idle)))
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
        // Whichever step failed, the acceptor is closed again, so the caller can retry with the
        // same object on another port.
        if (error) {
            boost::system::error_code ignored;
            acceptor.close(ignored);
            return std::unexpected(error);
        }
        return {};
    }

    std::shared_ptr<Listener> take_running()
    {
        // Taking and emptying the slot in one step under the lock means two closes at once cannot
        // get the same listener. The lock is released before anything is awaited.
        std::scoped_lock guard(g_lock);
        return std::exchange(g_running, nullptr);
    }

}

// Text and newline go out in one call, so lines from connections on different threads do not mix.
void diagnostic(std::string const& line) { std::fputs((line + "\n").c_str(), stderr); }

void to_json(nlohmann::json& out, TunnelInfo const& info) { out = { { "port", info.port } }; }

void to_json(nlohmann::json& out, Closed const& closed)
{
    out = { { "port", closed.port }, { "reason", closed.reason == CloseReason::idle ? "idle" : "error" } };
}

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

Task<framework::Result<TunnelInfo>> open_ssh_tunnel(std::string const& base_url, std::string const& token,
    Settings const& settings, OnClosed on_closed, framework::Clock const& clock)
{
    // Awaited before binding, so that the new listener can have the port the previous one held.
    auto closing = close_ssh_tunnel();
    co_await std::move(closing);

    auto listener = std::make_shared<Listener>(asio::make_strand(framework::runtime::io()));
    // If the preferred port cannot be bound, port 0 lets the system pick one; only a failure of
    // that second try is returned. The real number is read back from the acceptor below.
    if (!bind_local(listener->acceptor, settings.preferred_port)) {
        if (auto second = bind_local(listener->acceptor, 0); !second)
            co_return std::unexpected(
                fmt::format("не удалось открыть локальный порт: {}", second.error().message()));
    }
    boost::system::error_code error;
    auto local = listener->acceptor.local_endpoint(error);
    if (error)
        co_return std::unexpected(error.message());
    // The port and callback are set before accept_loop is spawned, since it reads both when it
    // ends.
    listener->port = local.port();
    listener->on_closed = std::move(on_closed);

    auto target = std::make_shared<Target>();
    target->url = ws_url(base_url);
    target->token = token;
    target->extra_ca_file = settings.extra_ca_file;
    target->activity = std::make_shared<Activity>(clock);
    auto accepting = accept_loop(listener, target);
    asio::co_spawn(listener->strand, std::move(accepting), asio::detached);
    auto watching = idle_watch(listener, target->activity, settings.idle_limit, clock);
    // Lets close_here end the sleep at once. Otherwise the watch would hold the listener, and with
    // it the callback, until the idle limit ran out.
    auto stoppable = asio::bind_cancellation_slot(listener->idle_stop.slot(), asio::detached);
    asio::co_spawn(listener->strand, std::move(watching), std::move(stoppable));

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
    info.port = listener->port;
    co_return info;
}

}
