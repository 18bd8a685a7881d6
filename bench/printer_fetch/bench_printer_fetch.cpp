// The printer gateway against a local server: the time of one small fetch
// answered in one frame, and the throughput of a large body pulled with
// printer_fetch_read in batches.
#include <peers/http_server.hpp>
#include <peers/runtime.hpp>
#include <printer_http/fetch.hpp>

#include <fmt/format.h>

#include <chrono>

using namespace kelvora::printer_http;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSmallFetches = 2000;
constexpr std::size_t kLargeBody = 512ull << 20;

std::string request_frame(std::string const& id, std::string const& url)
{
    nlohmann::ordered_json head { { "id", id }, { "method", "GET" }, { "url", url }, { "headers", nlohmann::json::array() } };
    return frame::encode(head, "").value();
}

}

int main()
{
    kelvora::testing::HttpServer server;
    server.server.set_keep_alive_max_count(kSmallFetches + 10); // pooled connections, as with a printer
    server.server.set_tcp_nodelay(true);
    std::string const small(1024, 's');
    server.server.Get("/small", [&](auto const&, auto& res) { res.set_content(small, "application/octet-stream"); });
    server.server.Get("/large", [](auto const&, auto& res) {
        res.set_content_provider(kLargeBody, "application/octet-stream", [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            static std::string const block(1 << 20, 'l');
            return sink.write(block.data(), std::min({ length, block.size(), kLargeBody - offset }));
        });
    });
    server.start();
    kelvora::testing::Runtime runtime;
    auto http = PrinterHttp::create("").value();

    auto started = Clock::now();
    for (int i = 0; i < kSmallFetches; ++i) {
        if (!runtime.run(printer_fetch(*http, request_frame("s" + std::to_string(i), server.url("/small")), std::nullopt)))
            return 1;
    }
    double per_fetch = std::chrono::duration<double, std::micro>(Clock::now() - started).count() / kSmallFetches;

    started = Clock::now();
    if (!runtime.run(printer_fetch(*http, request_frame("large", server.url("/large")), std::nullopt)))
        return 1;
    std::size_t received = 0;
    int batches = 0;
    for (;;) {
        auto batch = runtime.run(printer_fetch_read(*http, "large"));
        if (!batch)
            return 1;
        received += batch->size() - 1;
        ++batches;
        if (batch->back() == 1)
            break;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    fmt::print("printer_fetch, 1 KiB answered inline: {:.0f} us per call ({} calls)\n", per_fetch, kSmallFetches);
    fmt::print("printer_fetch_read, {} MiB streamed: {:.0f} MiB/s in {} batches\n", received >> 20, double(received) / (1 << 20) / seconds, batches);
    return received == kLargeBody ? 0 : 1;
}
