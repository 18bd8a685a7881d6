/*
 * Reads answer bodies under one size limit: read_body treats a longer body as an error, while
 * read_failure cuts it, since part of an error text is still useful.
 */
#include "src/gcode_library/reply.hpp"

#include "framework/net/body.hpp"

namespace kelvora::gcode_library {

framework::Task<framework::Result<std::string>> read_body(framework::net::Transfer& transfer)
{
    // Asks for one byte more than allowed to tell a full body from a longer one: 65,536 bytes
    // pass, 65,537 are refused.
    auto reading = framework::net::read_body(transfer, kReplyLimit + 1);
    auto body = co_await std::move(reading);
    if (!body)
        co_return std::unexpected(framework::net::describe(body.error()));
    if (body->size() > kReplyLimit)
        co_return std::unexpected("the reply is longer than " + std::to_string(kReplyLimit) + " bytes");
    co_return std::move(*body);
}

framework::Task<std::string> read_failure(framework::net::Transfer& transfer, int status)
{
    auto reading = framework::net::read_body(transfer, kReplyLimit);
    auto body = co_await std::move(reading);
    co_return "HTTP " + std::to_string(status) + ": " + body.value_or(std::string());
}

}
