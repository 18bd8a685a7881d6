// Printer uploads: one streamed multipart POST per file, opened by
// `printer_upload_open`, fed chunk by chunk through a channel of capacity 1 by
// `printer_upload_chunk`, closed by `printer_upload_finish` (which answers the
// printer's verdict) and stoppable at any step by `printer_upload_cancel`.
// Progress goes to the page's channel at most every 200 ms plus the last
// message; a watchdog ends stalled uploads and printers that never answer.
// Thread: the coroutines run on the shared runtime; cancel on any thread.
#pragma once

#include "src/printer_http/frame.hpp"
#include "src/printer_http/printer_http.hpp"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace kelvora::printer_http {

struct UploadMeta {
    std::string id;
    std::string url;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string file_name;
    std::uint64_t size { 0 };
    std::optional<std::string> auth_token;
    std::optional<std::string> api_key;

    // Reads the `upload` argument: an object, or an array of the seven values in order.
    static std::expected<UploadMeta, std::string> from_json(nlohmann::json const& json);
};

struct UploadLimits {
    std::chrono::milliseconds stall { std::chrono::seconds(60) };
    std::chrono::milliseconds answer { std::chrono::seconds(300) };
};

// Sends one `{sent, total}` message on the page's channel; failures are ignored.
using ProgressSink = std::function<void(nlohmann::ordered_json const&)>;

// Counts file bytes handed to the HTTP client and reports them.
class Progress {
public:
    Progress(std::uint64_t total, std::function<void(std::uint64_t, std::uint64_t)> callback,
        framework::Clock const& clock);
    std::expected<void, std::string> advance(std::uint64_t bytes);
    Clock::duration idle() const;
    std::uint64_t sent() const { return m_sent.load(); }
    std::uint64_t total() const { return m_total; }

private:
    std::uint64_t m_total;
    std::function<void(std::uint64_t, std::uint64_t)> m_callback;
    framework::Clock const& m_clock;
    std::atomic<std::uint64_t> m_sent { 0 };
    mutable std::mutex m_activity_lock;
    Clock::time_point m_last_activity;
    std::mutex m_message_lock;
    std::optional<Clock::time_point> m_last_message;
};

class ChunkChannel;
class ChunkSender;
class OutcomeCell;

// What the upload registry keeps for one open upload.
struct UploadSlot {
    UploadSlot(std::shared_ptr<OutcomeCell> outcome, std::shared_ptr<ChunkSender> sender);
    std::shared_ptr<ChunkSender> sender();
    void close();
    boost::asio::awaitable<std::expected<void, std::string>> outcome();

private:
    std::shared_ptr<OutcomeCell> m_outcome;
    std::mutex m_lock;
    std::shared_ptr<ChunkSender> m_sender;
};

boost::asio::awaitable<std::expected<void, std::string>> printer_upload_open(
    PrinterHttp& http, UploadMeta meta, ProgressSink progress, UploadLimits limits = {});

boost::asio::awaitable<std::expected<void, std::string>> printer_upload_chunk(
    PrinterHttp& http, InvokeBody body, framework::net::Headers headers);

boost::asio::awaitable<std::expected<void, std::string>> printer_upload_finish(
    PrinterHttp& http, std::string id);

void printer_upload_cancel(PrinterHttp& http, std::string const& id);

// The value of a request header, matched without regard to case, when every
// byte is visible ASCII or TAB.
std::optional<std::string> visible_header(framework::net::Headers const& headers, std::string_view name);

}
