/*
 * Gathers a response body from a Transfer: one coroutine yields the next piece, the other joins
 * pieces into one string.
 */
#include "framework/net/body.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace framework::net {

boost::asio::awaitable<ReadResult> read_piece(Transfer& transfer, Watch watch)
{
    if (auto ready = transfer.try_read())
        co_return std::move(*ready);
    co_return co_await async_read(transfer, boost::asio::use_awaitable, std::move(watch));
}

boost::asio::awaitable<std::expected<std::string, Error>> read_body(Transfer& transfer, std::size_t limit)
{
    std::string body;
    while (body.size() < limit) {
        auto piece = co_await read_piece(transfer);
        if (!piece)
            co_return std::unexpected(std::move(piece.error()));
        if (!*piece)
            break;
        body += text_of(**piece);
    }
    // The last piece can overshoot: with limit 10, pieces of 6 and 6 make 12 bytes, cut to 10.
    if (body.size() > limit)
        body.resize(limit);
    co_return body;
}

}
