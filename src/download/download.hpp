// The GET that the file download and the storage fetch share, with their
// texts: "Download failed: <why>" when no answer head arrives, "HTTP <status>"
// for an answer outside 2xx, "Download interrupted: <why>" when the body breaks.
// Threads: coroutines on the shared runtime.
#pragma once

#include "framework/net/http.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>

namespace kelvora::download {

struct Started {
    framework::net::Transfer transfer;
    framework::net::Head head;
};

// Starts `request` and waits for a 2xx head.
boost::asio::awaitable<std::expected<Started, std::string>> start(
    framework::net::Request request, framework::net::Options const& options);

// The next piece of the body; nothing once it has ended.
boost::asio::awaitable<std::expected<std::optional<framework::net::Piece>, std::string>> next_piece(
    framework::net::Transfer& transfer);

}
