#include "gcode_library/reply.hpp"

#include <net/async.hpp>

#include <boost/asio/use_awaitable.hpp>

namespace kelvora::gcode_library {

framework::Task<framework::Result<std::string>> read_body(framework::net::Transfer& transfer)
{
    std::string body;
    for (;;) {
        auto reading = framework::net::async_read(transfer, boost::asio::use_awaitable);
        auto piece = co_await std::move(reading);
        if (!piece)
            co_return std::unexpected(framework::net::describe(piece.error()));
        if (!*piece)
            co_return body;
        body += **piece;
    }
}

framework::Task<std::string> read_failure(framework::net::Transfer& transfer, int status)
{
    auto reading = read_body(transfer);
    auto body = co_await std::move(reading);
    co_return "HTTP " + std::to_string(status) + ": " + body.value_or(std::string());
}

}
