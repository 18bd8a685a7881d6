// A pause through the printer gateway while a files tab's reads of a 1,500
// file folder (metadata and thumbnail of every row, each answered after
// 30 ms) queue for the same printer, all sent at once as a tab that reads
// every row would; the reference is the same pause to the idle printer, its
// rounds interleaved with the loaded ones.
#include "src/printer_http/fetch.hpp"
#include "testing/peers/http_server.hpp"
#include "testing/peers/runtime.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace kelvora::printer_http;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 10;
constexpr int kReads = 2 * 1500;
constexpr auto kReadTime = std::chrono::milliseconds(30);

std::string request_frame(std::string const& id, std::string const& method, std::string const& url)
{
    nlohmann::ordered_json head { { "id", id }, { "method", method }, { "url", url },
        { "headers", nlohmann::json::array() } };
    return frame::encode(head, "").value();
}

double median_ms(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

}

int main()
{
    kelvora::testing::HttpServer server;
    std::atomic<int> reads_seen { 0 };
    server.server.Get("/server/files/metadata", [&](auto const&, auto& res) {
        ++reads_seen;
        std::this_thread::sleep_for(kReadTime);
        res.set_content(R"({"result":{"thumbnails":[]}})", "application/json");
    });
    server.server.Post("/printer/print/pause",
        [](auto const&, auto& res) { res.set_content(R"({"result":"ok"})", "application/json"); });
    server.start();
    kelvora::testing::Runtime runtime;
    auto http = PrinterHttp::create("").value();

    auto pause = [&](std::string const& id) {
        auto started = Clock::now();
        if (!runtime.run(printer_fetch(
                *http, request_frame(id, "POST", server.url("/printer/print/pause")), std::nullopt)))
            return -1.0;
        return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    };

    std::vector<double> loaded, idle;
    for (int round = 0; round < kRounds; ++round) {
        idle.push_back(pause(fmt::format("i{}", round)));
        int before = reads_seen;
        std::vector<std::future<std::expected<std::string, std::string>>> reads;
        for (int i = 0; i < kReads; ++i) {
            auto id = fmt::format("r{}-{}", round, i);
            reads.push_back(runtime.spawn(printer_fetch(*http,
                request_frame(id, "GET", server.url("/server/files/metadata?filename=" + id)),
                std::nullopt)));
        }
        // Every read has reached the gateway: at the printer already, or waiting for a permit.
        while (http->limits.waiting("127.0.0.1") + (reads_seen - before) < kReads)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        loaded.push_back(pause(fmt::format("p{}", round)));
        for (int i = 0; i < kReads; ++i)
            printer_fetch_cancel(*http, fmt::format("r{}-{}", round, i));
        for (auto& read : reads)
            read.wait();
        if (loaded.back() < 0 || idle.back() < 0)
            return 1;
    }
    double during = median_ms(loaded), alone = median_ms(idle);
    fmt::print("printer command (pause) while {} reads of {} ms queue for the printer: {:.2f} ms; reference "
               "the same command to the idle "
               "printer: {:.2f} ms; ratio {:.2f} (median of {} interleaved rounds)\n",
        kReads, kReadTime.count(), during, alone, during / alone, kRounds);
}
