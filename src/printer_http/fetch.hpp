// The proxied fetch commands. `printer_fetch` sends a framed request and
// answers a frame of the response head, with the whole body when it is known
// to be at most 256 KiB; larger or open-ended bodies stay in the fetch
// registry and are pulled with `printer_fetch_read` in batches of about 1 MiB,
// each followed by a done byte. `printer_fetch_cancel` stops a request at any
// point. Thread: the two coroutines run on the shared runtime; cancel on any.
#pragma once

#include "src/printer_http/frame.hpp"
#include "src/printer_http/printer_http.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>

namespace kelvora::printer_http {

inline constexpr std::size_t kInlineBodyLimit = 262144;
inline constexpr std::size_t kReadBatchTarget = 1048576;

// A streamed response whose head was answered; reads of it take the lock in turn.
struct LiveResponse {
    explicit LiveResponse(framework::net::Transfer transfer)
        : transfer(std::move(transfer))
    {
    }
    std::shared_ptr<Semaphore> lock { std::make_shared<Semaphore>(1) };
    framework::net::Transfer transfer;
};

boost::asio::awaitable<std::expected<std::string, std::string>> printer_fetch(
    PrinterHttp& http, InvokeBody body, std::optional<std::string> page_url);

// The batch's bytes (as the page's reply holds them) and the done byte.
boost::asio::awaitable<std::expected<framework::net::Piece, std::string>> printer_fetch_read(
    PrinterHttp& http, std::string id);

void printer_fetch_cancel(PrinterHttp& http, std::string const& id);

}
