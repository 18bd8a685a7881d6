/*
 * Runs one HTTP transfer in two stages: `start` hands it over only with a 2xx head, and the caller
 * then repeats `next_piece` until it gives an empty optional or an error.
 */
#include "src/download/download.hpp"

#include "framework/net/async.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace kelvora::download {

namespace net = framework::net;

boost::asio::awaitable<std::expected<Started, std::string>> start(
    net::Request request, net::Options const& options)
{
    auto transfer = net::Engine::shared()->start(std::move(request), options);
    auto head = co_await net::async_head(transfer, boost::asio::use_awaitable);
    if (!head)
        co_return std::unexpected("Download failed: " + net::describe(head.error()));
    if (head->status < 200 || head->status > 299)
        co_return std::unexpected("HTTP " + std::to_string(head->status));
    // The transfer moves out along with its head, so the caller owns it and reads the body from
    // it.
    co_return Started { std::move(transfer), std::move(*head) };
}

boost::asio::awaitable<std::expected<std::optional<net::Piece>, std::string>> next_piece(
    net::Transfer& transfer)
{
    auto piece = co_await net::async_read(transfer, boost::asio::use_awaitable);
    if (!piece)
        co_return std::unexpected("Download interrupted: " + net::describe(piece.error()));
    co_return std::move(*piece);
}

}
