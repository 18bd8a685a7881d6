/*
 * Runs HTTP exchanges on the given engine, follows redirects itself and reads bodies into memory.
 * `send` loops over hops, rewriting its own copy of the request in place, and hands back the final
 * head together with a transfer whose body is still unread. The caller then drains that transfer
 * with `read_all`, which waits for data, or `read_received`, which does not; both append through
 * `add_piece`. Each wait gets a fresh watch on the cancel token, and the token is tested again
 * before the result is looked at.
 */
#include "src/printer_http/client.hpp"

#include "src/printer_http/fetch.hpp"
#include "src/printer_http/scope.hpp"

#include "framework/net/async.hpp"
#include "framework/net/body.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace kelvora::printer_http {

namespace net = framework::net;

namespace {

    // Counts the first URL too: after 9 followed redirects the list holds 10 entries, so a tenth
    // redirect is refused.
    constexpr std::size_t kMaxVisited = 10;

    // Other 3xx answers, such as 300 and 304, go back to the caller as they are, even with a
    // location.
    bool is_redirect(int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    void erase_headers(net::Headers& headers, std::initializer_list<std::string_view> names)
    {
        std::erase_if(
            headers, [&](auto const& h) { return std::ranges::find(names, h.first) != names.end(); });
    }

}

namespace client {

    std::expected<Client, std::string> build(std::shared_ptr<net::Engine> engine)
    {
        if (!engine)
            return std::unexpected("HTTP client error: no HTTP engine");
        net::Options options;
        options.connect_timeout = std::chrono::seconds(15);
        options.idle_connection = std::chrono::seconds(90);
        options.gzip = true;
        options.user_agent = kUserAgent;
        options.read_batch = kReadBatchTarget;
        return Client { std::move(engine), options };
    }

}

boost::asio::awaitable<std::expected<Response, std::string>> send(
    Client const& client, net::Request request, Permit permit, CancelToken cancel)
{
    std::vector<std::string> visited { request.url };
    for (;;) {
        // Tested on each pass, so a cancel seen between two hops opens no further connection.
        if (cancel.cancelled())
            co_return std::unexpected(kRequestAborted);
        auto transfer = client.engine->start(request, client.options);
        auto watch = watched_by(cancel);
        auto head = co_await net::async_head(transfer, boost::asio::use_awaitable, std::move(watch));
        // Comes before the look at `head`: a cancelled wait must answer the abort text, not
        // whatever error the engine gave for it.
        if (cancel.cancelled())
            co_return std::unexpected(kRequestAborted);
        if (!head)
            co_return std::unexpected(net::describe(head.error()));
        bool streamed = std::holds_alternative<std::shared_ptr<net::BodySource>>(request.body);
        bool keeps_method = head->status == 307 || head->status == 308;
        // 307 and 308 require the same method and body again, but a streamed source may already be
        // used up, so that redirect itself becomes the answer.
        if (!is_redirect(head->status) || !head->location || (keeps_method && streamed)) {
            permit.release();
            co_return Response { std::move(*head), std::move(transfer) };
        }
        // Built while `request.url` still names the URL that sent the redirect, not its target.
        std::string failing = "error following redirect for url (" + request.url + ")";
        if (visited.size() >= kMaxVisited)
            co_return std::unexpected(failing + ": too many redirects");
        auto target = net::parse_url(*head->location);
        if (!target)
            co_return std::unexpected(failing + ": Invalid URL: " + target.error());
        if (auto allowed = scope::check(*target); !allowed)
            co_return std::unexpected(failing + ": " + allowed.error());
        // Another port on the same host counts as another printer, and so does a current URL that
        // cannot be parsed.
        auto current = net::parse_url(request.url);
        if (!current || current->host != target->host
            || current->port_or_default() != target->port_or_default()) {
            // Credentials meant for one printer never follow a redirect to another.
            erase_headers(request.headers, { "authorization", "x-api-key", "proxy-authorization" });
        }
        // A 303 turns any method but HEAD into GET; 301 and 302 do so only for POST, so a DELETE
        // answered with 302 stays DELETE.
        bool to_get
            = head->status == 303 ? request.method != "HEAD" : (!keeps_method && request.method == "POST");
        if (to_get) {
            request.method = "GET";
            request.body = std::monostate {};
            request.length = 0;
            // These headers describe the body just dropped and would be false on a bodyless GET.
            erase_headers(request.headers,
                { "content-type", "content-length", "content-encoding", "transfer-encoding" });
        }
        request.url = target->href();
        // The list is only counted, never searched: two URLs that redirect to each other go round
        // until the limit ends them.
        visited.push_back(request.url);
    }
}

namespace {

    // Adds a piece to the body, up to `limit`; answers false once the body has ended.
    std::expected<bool, std::string> add_piece(std::string& body, net::ReadResult piece, std::size_t limit)
    {
        if (!piece)
            return std::unexpected(net::describe(piece.error()));
        if (!*piece)
            return false;
        // The subtraction needs `body.size() <= limit`, which the cut itself preserves: with a
        // limit of 10 and 8 bytes held, a piece of 5 adds 2.
        body += net::text_of(**piece).substr(0, limit - body.size());
        return true;
    }

}

boost::asio::awaitable<std::expected<std::string, std::string>> read_all(
    net::Transfer& transfer, std::size_t limit, CancelToken cancel)
{
    std::string body;
    // A full body ends the loop without a look for the end, so a result of exactly `limit` bytes
    // may be a shortened one. A limit of 0 reads nothing.
    while (body.size() < limit) {
        auto watch = watched_by(cancel);
        auto piece = co_await net::read_piece(transfer, std::move(watch));
        if (cancel.cancelled())
            co_return std::unexpected(kRequestAborted);
        auto more = add_piece(body, std::move(piece), limit);
        if (!more)
            co_return std::unexpected(std::move(more.error()));
        if (!*more)
            break;
    }
    co_return body;
}

std::expected<std::string, std::string> read_received(net::Transfer& transfer)
{
    std::string body;
    for (;;) {
        // `try_read` is dereferenced without a test for "nothing there yet", so the caller must
        // have seen `ended()` answer true first.
        auto more = add_piece(body, *transfer.try_read(), std::numeric_limits<std::size_t>::max());
        if (!more)
            return std::unexpected(std::move(more.error()));
        if (!*more)
            return body;
    }
}

}
