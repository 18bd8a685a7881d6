/*
 * Carries a page's framed request to a printer and brings the answer back, whole or in batches.
 * `printer_fetch` checks the frame, registers the id, takes a host permit and sends; it then
 * answers the head alone, the head with the whole body, or the head while the transfer stays in
 * `http.fetches`. In that last case the page calls `printer_fetch_read` with the same id until the
 * done byte is 1 or an error comes. Cancels travel through the registry's token, which is watched
 * during the waits and tested after them.
 */
#include "src/printer_http/fetch.hpp"
#include "framework/core/result.hpp"

#include "src/printer_http/request.hpp"

#include "framework/core/warm_bytes.hpp"
#include "framework/net/body.hpp"
#include "framework/net/fields.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <limits>

namespace kelvora::printer_http {

namespace net = framework::net;

namespace {

    // Fields are checked in the order id, method, url, and the first bad one decides the error.
    // Missing or null `headers` mean none; one malformed pair rejects the whole frame. Repeated
    // names are kept, in order.
    std::expected<FetchMeta, std::string> read_meta(nlohmann::json const& head)
    {
        if (!head.is_object())
            return std::unexpected("Malformed frame: expected a JSON object");
        FetchMeta meta;
        for (auto [key, target] :
            { std::pair { "id", &meta.id }, { "method", &meta.method }, { "url", &meta.url } }) {
            auto found = head.find(key);
            if (found == head.end())
                return std::unexpected(std::string("Malformed frame: missing field `") + key + "`");
            if (!found->is_string())
                return std::unexpected(
                    std::string("Malformed frame: invalid type for `") + key + "`, expected a string");
            *target = found->get<std::string>();
        }
        if (auto found = head.find("headers"); found != head.end() && !found->is_null()) {
            bool valid = found->is_array();
            if (valid) {
                for (auto const& pair : *found) {
                    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string()
                        || !pair[1].is_string()) {
                        valid = false;
                        break;
                    }
                    meta.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
                }
            }
            if (!valid)
                return std::unexpected(
                    "Malformed frame: invalid type for `headers`, expected a list of [name, value] pairs");
        }
        return meta;
    }

    nlohmann::ordered_json fetch_head(net::Head const& head, bool done)
    {
        nlohmann::ordered_json json;
        // An ordered JSON object writes its keys in the order they are set here.
        json["status"] = head.status;
        json["statusText"] = reason_phrase(head.status);
        json["url"] = head.url;
        auto headers = nlohmann::ordered_json::array();
        // Two strings in braces become a JSON array, not an object, so a header name that occurs
        // twice keeps both values.
        for (auto const& [name, value] : head.headers)
            headers.push_back({ name, value });
        json["headers"] = std::move(headers);
        json["done"] = done;
        return json;
    }

    // `bytes` and `done` can both be set: the last data and the end of the body may arrive in one
    // batch.
    struct Batch {
        net::Piece bytes;
        bool done { false };
    };

    // Waits for its turn and the first piece unless the token is cancelled;
    // a cancel answers "Request aborted".
    boost::asio::awaitable<std::expected<Batch, std::string>> read_batch(
        LiveResponse& response, CancelToken const& cancel)
    {
        // Two reads of one response must not interleave, or each would get scattered parts of the
        // body. The semaphore has a single permit, and `turn` holds it until this coroutine ends.
        auto lock = response.lock;
        Permit turn = lock->try_acquire();
        if (!turn) {
            auto watch = watched_by(cancel);
            turn = co_await lock->async_acquire(boost::asio::use_awaitable, std::move(watch));
        }
        // Also covers a cancelled wait for the turn, after which `turn` may hold no permit.
        if (cancel.cancelled())
            co_return std::unexpected(kRequestAborted);
        Batch batch;
        auto watch = watched_by(cancel);
        // Only this first piece is waited for. The loop below adds what has already arrived, so a
        // slow body gives small batches instead of delaying data.
        auto first = co_await net::read_piece(response.transfer, std::move(watch));
        if (cancel.cancelled())
            co_return std::unexpected(kRequestAborted);
        if (!first)
            co_return std::unexpected(net::describe(first.error()));
        if (!*first) {
            batch.done = true;
            co_return batch;
        }
        batch.bytes = std::move(**first);
        while (batch.bytes.size() < kReadBatchTarget) {
            // A piece gathered by the engine is taken only whole and only if it fits.
            auto next = response.transfer.try_read(kReadBatchTarget - batch.bytes.size());
            if (!next)
                break;
            // Bytes gathered before the error are dropped with the batch; the reader gets only the
            // error.
            if (!*next)
                co_return std::unexpected(net::describe(next->error()));
            if (!**next) {
                batch.done = true;
                break;
            }
            auto& piece = ***next;
            if (batch.bytes.size() + piece.size() > batch.bytes.capacity()) {
                // Room for the whole batch and its done byte, once per read.
                framework::reserve_warm_bytes(batch.bytes, kReadBatchTarget + 1);
            }
            batch.bytes.insert(batch.bytes.end(), piece.begin(), piece.end());
            framework::give_warm_bytes(std::move(piece));
        }
        co_return batch;
    }

}

boost::asio::awaitable<std::expected<std::string, std::string>> printer_fetch(
    PrinterHttp& http, InvokeBody body, std::optional<std::string> page_url)
{
    // `decoded.body` is a view into `raw`, so `raw` must stay a named local until the request is
    // built.
    auto raw = CO_TRY(frame::raw_bytes(std::move(body)));
    auto decoded = CO_TRY(frame::decode(raw));
    auto meta = CO_TRY(read_meta(decoded.head));
    std::optional<std::string> origin;
    if (page_url)
        origin = request::webview_origin(*page_url);
    auto url = CO_TRY(scope::parse(meta.url));
    CO_TRY(net::check_method(meta.method));

    // Registered only after the frame, URL and method have passed, so a bad request leaves no
    // entry. From here each early return drops the ticket, which removes the entry again.
    auto ticket = CO_TRY(http.fetches.begin(meta.id));
    auto built = CO_TRY(request::build(meta, url, std::string(decoded.body), origin));
    auto const& token = ticket.token();

    // A permit that is free, and a body that has arrived whole, are taken
    // without the race against the token: nothing is waited for.
    if (token.cancelled())
        co_return std::unexpected(kRequestAborted);
    auto permit = http.limits.try_acquire(url, meta.method);
    // A null permit inside a good result means the lane is full; an error skips the wait and is
    // returned below.
    if (permit && !*permit)
        permit = co_await aborted_unless_cancelled(token, http.limits.acquire(url, meta.method));
    if (!permit)
        co_return std::unexpected(permit.error());
    // The permit moves into `send`, which releases it at the final head, so reading a long body
    // does not use up the host's limit.
    auto response = co_await send(http.client, std::move(built), std::move(*permit), token);
    if (!response)
        co_return std::unexpected(response.error());

    auto const& head = response->head;
    // These answers carry no body whatever their headers say; a HEAD answer may state the length
    // of a body that never comes.
    bool no_body = meta.method == "HEAD" || head.status < 200 || head.status == 204 || head.status == 205
        || head.status == 304;
    if (no_body)
        co_return frame::encode(fetch_head(head, true), {});
    // Exactly 262144 bytes still go inline. Without a stated length the size is unknown, so the
    // body is streamed.
    if (head.content_length && *head.content_length <= kInlineBodyLimit) {
        if (token.cancelled())
            co_return std::unexpected(kRequestAborted);
        std::expected<std::string, std::string> whole;
        if (response->transfer.ended())
            whole = read_received(response->transfer);
        else
            whole = co_await read_all(response->transfer, std::numeric_limits<std::size_t>::max(), token);
        if (!whole)
            co_return std::unexpected(whole.error());
        co_return frame::encode(fetch_head(head, true), *whole);
    }
    // Encoded before `keep`: if this fails, the unkept ticket still removes the entry, and no
    // transfer is left that the page never heard of.
    auto answer = frame::encode(fetch_head(head, false), {});
    if (!answer)
        co_return answer;
    // Fails if a cancel took the entry away in the meantime. The entry is live before the head is
    // answered, so the page's first read finds it.
    CO_TRY(ticket.keep(std::make_shared<LiveResponse>(std::move(response->transfer))));
    co_return answer;
}

boost::asio::awaitable<std::expected<net::Piece, std::string>> printer_fetch_read(
    PrinterHttp& http, std::string id)
{
    // An id that is unknown, finished or still waiting for its head has no handle. The handle
    // keeps the response alive while this read runs, even if its entry is removed.
    auto handle = http.fetches.get(id);
    if (!handle)
        co_return std::unexpected(kRequestAborted);
    if (handle->token.cancelled())
        co_return std::unexpected(kRequestAborted);
    auto batch = co_await read_batch(*handle->value, handle->token);
    if (!batch || batch->done)
        http.fetches.finish(id);
    if (!batch)
        co_return std::unexpected(batch.error());
    // A final batch of 3 bytes is answered as 4, the last being 1; a body that ends with no more
    // data gives the single byte 1.
    batch->bytes.push_back(batch->done ? 1 : 0);
    co_return std::move(batch->bytes);
}

void printer_fetch_cancel(PrinterHttp& http, std::string const& id) { http.fetches.cancel(id); }

}
