// The gateway's shared HTTP client and its sending step. Redirects are
// followed here, not by the engine: at most 9 hops, each target checked
// against the printer network before any connection is made. The host permit
// given to `send` is released as soon as the final response head arrives or
// the exchange fails.
#pragma once

#include "src/printer_http/cancel_token.hpp"
#include "src/printer_http/semaphore.hpp"

#include "framework/net/http.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <limits>
#include <memory>
#include <string>

namespace kelvora::printer_http {

inline constexpr char kUserAgent[] = "KelvoraHub/1.0.245";

struct Client {
    std::shared_ptr<framework::net::Engine> engine;
    framework::net::Options options;
};

namespace client {

    std::expected<Client, std::string> build(std::shared_ptr<framework::net::Engine> engine);

}

struct Response {
    framework::net::Head head;
    framework::net::Transfer transfer;
};

// A cancelled `cancel` stops the exchange and answers "Request aborted".
boost::asio::awaitable<std::expected<Response, std::string>> send(
    Client const& client, framework::net::Request request, Permit permit, CancelToken cancel);

// Reads the rest of the body into memory, at most `limit` bytes: reading
// stops there, or at a cancel, which answers "Request aborted".
boost::asio::awaitable<std::expected<std::string, std::string>> read_all(
    framework::net::Transfer& transfer, std::size_t limit, CancelToken cancel);

// The same, without waiting, from a transfer that has ended.
std::expected<std::string, std::string> read_received(framework::net::Transfer& transfer);

}
