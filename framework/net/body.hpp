// Reading a whole response body on the runtime. Thread: coroutines.
#pragma once

#include "framework/net/async.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <limits>
#include <string>

namespace framework::net {

// The next piece of the body, taken at once when it is already there; a
// `watch` (async.hpp) may end the wait.
boost::asio::awaitable<ReadResult> read_piece(Transfer& transfer, Watch watch);
inline boost::asio::awaitable<ReadResult> read_piece(Transfer& transfer)
{
    return read_piece(transfer, Watch());
}

// The body up to `limit` bytes (the rest is left unread), or the failure.
boost::asio::awaitable<std::expected<std::string, Error>> read_body(
    Transfer& transfer, std::size_t limit = std::numeric_limits<std::size_t>::max());

}
