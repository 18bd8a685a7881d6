// The printer gateway against a local server: the time of one small fetch
// answered in one frame, and the throughput of a large body pulled with
// printer_fetch_read in batches. The reference of each is a plain libcurl
// client on the same loopback server (one easy handle kept across calls, so
// its connection is pooled too; the body dropped in its write callback), its
// rounds interleaved with the gateway's.
#include "src/printer_http/fetch.hpp"
#include "testing/peers/http_server.hpp"
#include "testing/peers/runtime.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace kelvora::printer_http;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSmallRounds = 10;
constexpr int kSmallFetchesPerRound = 200;
constexpr int kLargeRounds = 3;
constexpr std::size_t kLargeBody = 512ull << 20;

std::string request_frame(std::string const& id, std::string const& url)
{
    nlohmann::ordered_json head { { "id", id }, { "method", "GET" }, { "url", url },
        { "headers", nlohmann::json::array() } };
    return frame::encode(head, "").value();
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The whole body through the gateway in batches; its size, 0 on a failure.
std::size_t gateway_fetch(
    kelvora::testing::Runtime& runtime, PrinterHttp& http, std::string const& id, std::string const& url)
{
    auto reply = runtime.run(printer_fetch(http, request_frame(id, url), std::nullopt));
    if (!reply)
        return 0;
    auto answer = frame::decode(*reply);
    if (!answer || answer->head.value("status", 0) != 200)
        return 0;
    std::size_t received = answer->body.size();
    if (answer->head.value("done", false))
        return received;
    for (;;) {
        auto batch = runtime.run(printer_fetch_read(http, id));
        if (!batch)
            return 0;
        received += batch->size() - 1;
        if (batch->back() == 1)
            return received;
    }
}

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

class PlainCurl {
public:
    PlainCurl()
        : m_easy(curl_easy_init())
    {
        curl_easy_setopt(
            m_easy.get(), CURLOPT_WRITEFUNCTION, +[](char*, std::size_t, std::size_t count, void* received) {
                *static_cast<std::size_t*>(received) += count;
                return count;
            });
        curl_easy_setopt(m_easy.get(), CURLOPT_WRITEDATA, &m_received);
        curl_easy_setopt(m_easy.get(), CURLOPT_TCP_NODELAY, 1L);
    }
    // The size of the body, 0 on a failure.
    std::size_t get(std::string const& url)
    {
        m_received = 0;
        curl_easy_setopt(m_easy.get(), CURLOPT_URL, url.c_str());
        long status = 0;
        if (curl_easy_perform(m_easy.get()) != CURLE_OK
            || curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
            return 0;
        return m_received;
    }

private:
    std::unique_ptr<CURL, EasyFree> m_easy;
    std::size_t m_received { 0 };
};

}

int main()
{
    kelvora::testing::HttpServer server;
    server.server.set_keep_alive_max_count(1 << 20); // pooled connections, as with a printer
    server.server.set_tcp_nodelay(true);
    std::string const small(1024, 's');
    server.server.Get(
        "/small", [&](auto const&, auto& res) { res.set_content(small, "application/octet-stream"); });
    server.server.Get("/large", [](auto const&, auto& res) {
        res.set_content_provider(kLargeBody, "application/octet-stream",
            [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                static std::string const block(1 << 20, 'l');
                return sink.write(block.data(), std::min({ length, block.size(), kLargeBody - offset }));
            });
    });
    server.start();
    kelvora::testing::Runtime runtime;
    auto http = PrinterHttp::create("").value();
    PlainCurl curl;

    double gateway_small = 0, curl_small = 0;
    for (int round = 0, call = 0; round < kSmallRounds; ++round) {
        auto started = Clock::now();
        for (int i = 0; i < kSmallFetchesPerRound; ++i, ++call) {
            if (gateway_fetch(runtime, *http, "s" + std::to_string(call), server.url("/small"))
                != small.size())
                return 1;
        }
        gateway_small += seconds_since(started);
        started = Clock::now();
        for (int i = 0; i < kSmallFetchesPerRound; ++i) {
            if (curl.get(server.url("/small")) != small.size())
                return 1;
        }
        curl_small += seconds_since(started);
    }
    constexpr int calls = kSmallRounds * kSmallFetchesPerRound;

    double gateway_large = 0, curl_large = 0;
    for (int round = 0; round < kLargeRounds; ++round) {
        auto started = Clock::now();
        if (gateway_fetch(runtime, *http, "large" + std::to_string(round), server.url("/large"))
            != kLargeBody)
            return 1;
        gateway_large = std::max(gateway_large, double(kLargeBody >> 20) / seconds_since(started));
        started = Clock::now();
        if (curl.get(server.url("/large")) != kLargeBody)
            return 1;
        curl_large = std::max(curl_large, double(kLargeBody >> 20) / seconds_since(started));
    }

    double gateway_us = gateway_small / calls * 1e6, curl_us = curl_small / calls * 1e6;
    fmt::print("printer_fetch, 1 KiB answered inline: {:.0f} us per call; reference plain libcurl client, "
               "same server: {:.0f} us per call; "
               "ratio {:.2f} ({} calls each, interleaved)\n",
        gateway_us, curl_us, gateway_us / curl_us, calls);
    fmt::print("printer_fetch_read, {} MiB streamed: {:.0f} MiB/s; reference plain libcurl client, same "
               "server: {:.0f} MiB/s; "
               "ratio {:.2f} (best of {} interleaved rounds)\n",
        kLargeBody >> 20, gateway_large, curl_large, gateway_large / curl_large, kLargeRounds);
}
