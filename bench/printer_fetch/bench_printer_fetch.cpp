// The printer gateway against a local server: the time of one small fetch
// answered in one frame, and the throughput of a large body pulled with
// printer_fetch_read in batches. Each is measured twice: as the raw gateway
// (a round's calls made one after another in one coroutine on the runtime)
// and as routed (each call through the application's command router, as the
// page makes it). The reference is a plain libcurl client on the same
// loopback server (one easy handle kept across calls, so its connection is
// pooled too; the body dropped in its write callback). Subjects and reference
// take turns round by round; the figures are medians of the rounds. Each
// batch read is given back to the warm buffers, as the web view host does
// once WebKit is done with a reply.
//
// Futex calls per small call are counted by `strace -f -c` over child runs of
// this program (`--small <subject> <calls>`), one with calls and one without,
// so that the start-up's calls drop out; printed where strace is present.
#include "app/router.hpp"
#include "framework/core/runtime.hpp"
#include "framework/core/warm_bytes.hpp"
#include "src/printer_http/fetch.hpp"
#include "testing/peers/http_server.hpp"
#include "testing/support/harness.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <unistd.h>

using namespace kelvora::printer_http;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSmallRounds = 15;
constexpr int kSmallFetchesPerRound = 200;
constexpr int kLargeRounds = 7;
constexpr std::size_t kLargeBody = 256ull << 20;
constexpr int kCountedCalls = 1000;
constexpr std::size_t kSmallBody = 1024;

std::string request_frame(std::string const& id, std::string const& url)
{
    nlohmann::ordered_json head { { "id", id }, { "method", "GET" }, { "url", url },
        { "headers", nlohmann::json::array() } };
    return frame::encode(head, "").value();
}

// The body size of a printer_fetch reply (0 on a failure) and whether it is done.
std::pair<std::size_t, bool> head_reply(std::string const& reply)
{
    auto answer = frame::decode(reply);
    if (!answer || answer->head.value("status", 0) != 200)
        return { 0, true };
    return { answer->body.size(), answer->head.value("done", false) };
}

// The whole body through the gateway in batches; its size, 0 on a failure.
boost::asio::awaitable<std::size_t> gateway_fetch(PrinterHttp& http, std::string id, std::string url)
{
    auto request = request_frame(id, url);
    auto reply = co_await printer_fetch(http, std::move(request), std::nullopt);
    if (!reply)
        co_return 0;
    auto [received, done] = head_reply(*reply);
    while (!done) {
        auto batch = co_await printer_fetch_read(http, id);
        if (!batch)
            co_return 0;
        received += batch->size() - 1;
        done = batch->back() == 1;
        framework::give_warm_bytes(std::move(*batch)); // as the web view host does once WebKit is done
    }
    co_return received;
}

// `count` fetches one after another; how many answered `size` bytes.
boost::asio::awaitable<int> gateway_round(
    PrinterHttp& http, std::string prefix, std::string url, int count, std::size_t size)
{
    int good = 0;
    for (int i = 0; i < count; ++i) {
        auto received = co_await gateway_fetch(http, prefix + std::to_string(i), url);
        good += received == size;
    }
    co_return good;
}

// The same fetches through the application's command router.
class Routed {
public:
    explicit Routed(std::shared_ptr<PrinterHttp> http)
        : m_app(framework::testing::build({}))
    {
        m_app.handle().manage(std::move(http));
    }

    std::size_t fetch(std::string const& id, std::string const& url)
    {
        auto request = request_frame(id, url);
        auto reply = call("printer_fetch", framework::Bytes(request.begin(), request.end()));
        if (reply.kind != framework::Reply::Kind::Bytes)
            return 0;
        auto [received, done] = head_reply(std::string(reply.bytes.begin(), reply.bytes.end()));
        while (!done) {
            auto batch = call("printer_fetch_read", framework::Json { { "id", id } });
            if (batch.kind != framework::Reply::Kind::Bytes || batch.bytes.empty())
                return 0;
            received += batch.bytes.size() - 1;
            done = batch.bytes.back() == 1;
            framework::give_warm_bytes(std::move(batch.bytes));
        }
        return received;
    }

private:
    framework::Reply call(std::string command, framework::Invoke::Body body)
    {
        auto future = framework::testing::call(
            m_app.handle(), [](framework::Invoke& call) { return kelvora::router::route(call); },
            std::move(command), std::move(body));
        return framework::testing::answer(future);
    }

    framework::App m_app;
};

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

struct Server {
    Server()
    {
        server.server.set_keep_alive_max_count(1 << 20); // pooled connections, as with a printer
        server.server.set_tcp_nodelay(true);
        server.server.Get(
            "/small", [this](auto const&, auto& res) { res.set_content(small, "application/octet-stream"); });
        server.server.Get("/large", [](auto const&, auto& res) {
            res.set_content_provider(kLargeBody, "application/octet-stream",
                [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    static std::string const block(1 << 20, 'l');
                    return sink.write(block.data(), std::min({ length, block.size(), kLargeBody - offset }));
                });
        });
        server.start();
    }
    std::string const small = std::string(kSmallBody, 's');
    kelvora::testing::HttpServer server;
};

// Runs, times and checks the subjects; they share one server and gateway, and
// the raw calls run on the process runtime, where commands run.
struct Subjects {
    Server server;
    std::shared_ptr<PrinterHttp> http { PrinterHttp::create("").value() };
    Routed routed { http };
    PlainCurl curl;
    int next_id { 0 };

    bool gateway(std::string const& path, int count, std::size_t size)
    {
        auto prefix = fmt::format("g{}-", next_id++);
        auto round = boost::asio::co_spawn(framework::runtime::io(),
            gateway_round(*http, prefix, server.server.url(path), count, size), boost::asio::use_future);
        return round.wait_for(std::chrono::seconds(60)) == std::future_status::ready && round.get() == count;
    }
    bool via_router(std::string const& path, int count, std::size_t size)
    {
        for (int i = 0; i < count; ++i) {
            if (routed.fetch(fmt::format("r{}", next_id++), server.server.url(path)) != size)
                return false;
        }
        return true;
    }
    bool plain(std::string const& path, int count, std::size_t size)
    {
        for (int i = 0; i < count; ++i) {
            if (curl.get(server.server.url(path)) != size)
                return false;
        }
        return true;
    }
    bool run(std::string_view subject, std::string const& path, int count, std::size_t size)
    {
        if (subject == "gateway")
            return gateway(path, count, size);
        if (subject == "routed")
            return via_router(path, count, size);
        return plain(path, count, size);
    }
};

constexpr std::array<std::string_view, 3> kSubjects { "gateway", "routed", "curl" };

struct Usage {
    double cpu_seconds;
    long page_faults; // minor ones: first touches of fresh memory
};

Usage usage()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return { seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_minflt };
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The futex calls of a child run with `calls` small calls of `subject`, or -1.
long futex_calls(std::string_view subject, int calls)
{
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    auto out
        = std::filesystem::temp_directory_path() / fmt::format("bench_printer_fetch.{}.strace", getpid());
    auto command = fmt::format("strace -f -qq -c -e trace=futex -o '{}' '{}' --small {} {} >/dev/null 2>&1",
        out.string(), self.string(), subject, calls);
    int status = std::system(command.c_str());
    std::ifstream table(out);
    long found = -1;
    for (std::string line; std::getline(table, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields { std::istream_iterator<std::string>(words), {} };
        if (fields.size() >= 5 && fields.back() == "futex")
            found = std::stol(fields[3]);
    }
    std::filesystem::remove(out);
    if (status != 0)
        return -1;
    return found < 0 ? 0 : found; // strace leaves out a call that was never made
}

}

int main(int argc, char** argv)
{
    if (argc == 4 && std::string_view(argv[1]) == "--small") {
        Subjects subjects;
        return subjects.run(argv[2], "/small", std::atoi(argv[3]), kSmallBody) ? 0 : 1;
    }

    Subjects subjects;
    std::map<std::string_view, std::vector<double>> small_us, large_mib, large_cpu, large_faults;
    for (int round = 0; round < kSmallRounds; ++round) {
        for (auto subject : kSubjects) {
            auto started = Clock::now();
            if (!subjects.run(subject, "/small", kSmallFetchesPerRound, kSmallBody))
                return 1;
            auto seconds = std::chrono::duration<double>(Clock::now() - started).count();
            small_us[subject].push_back(seconds / kSmallFetchesPerRound * 1e6);
        }
    }
    for (int round = 0; round < kLargeRounds; ++round) {
        for (auto subject : kSubjects) {
            auto started = Clock::now();
            auto before = usage();
            if (!subjects.run(subject, "/large", 1, kLargeBody))
                return 1;
            auto seconds = std::chrono::duration<double>(Clock::now() - started).count();
            auto after = usage();
            auto mib = double(kLargeBody >> 20);
            large_mib[subject].push_back(mib / seconds);
            large_cpu[subject].push_back((after.cpu_seconds - before.cpu_seconds) * 1e3 / mib);
            large_faults[subject].push_back(double(after.page_faults - before.page_faults) / mib);
        }
    }

    auto curl_us = median(small_us["curl"]);
    for (auto subject : { "gateway", "routed" }) {
        auto us = median(small_us[subject]);
        fmt::print(
            "printer_fetch ({}), 1 KiB answered inline: {:.0f} us per call; reference plain libcurl client, "
            "same server: {:.0f} us per call; ratio {:.2f} (median of {} interleaved rounds of {} calls)\n",
            subject, us, curl_us, us / curl_us, kSmallRounds, kSmallFetchesPerRound);
    }
    auto curl_mib = median(large_mib["curl"]);
    auto curl_cpu = median(large_cpu["curl"]);
    auto curl_faults = median(large_faults["curl"]);
    for (auto subject : { "gateway", "routed" }) {
        auto mib = median(large_mib[subject]);
        auto cpu = median(large_cpu[subject]);
        auto faults = median(large_faults[subject]);
        fmt::print(
            "printer_fetch_read ({}), {} MiB streamed: {:.0f} MiB/s, {:.2f} ms CPU and {:.0f} page faults "
            "per MiB; reference plain libcurl client, same server: {:.0f} MiB/s, {:.2f} ms CPU and {:.0f} "
            "page faults per MiB; ratio {:.2f} (median of {} interleaved rounds; CPU and faults of the "
            "whole process, server included)\n",
            subject, kLargeBody >> 20, mib, cpu, faults, curl_mib, curl_cpu, curl_faults, mib / curl_mib,
            kLargeRounds);
    }

    if (std::system("command -v strace >/dev/null 2>&1") != 0) {
        fmt::print("futex calls per small call: not counted (no strace)\n");
        return 0;
    }
    std::map<std::string_view, double> per_call;
    for (auto subject : kSubjects) {
        long with = futex_calls(subject, kCountedCalls), without = futex_calls(subject, 0);
        if (with < 0 || without < 0) {
            fmt::print("futex calls per small call: strace could not trace this program\n");
            return 0;
        }
        per_call[subject] = double(with - without) / kCountedCalls;
    }
    fmt::print(
        "futex calls per small call (strace -f -c over {} calls, start-up subtracted): gateway {:.1f}, "
        "routed {:.1f}; reference plain libcurl client: {:.1f}\n",
        kCountedCalls, per_call["gateway"], per_call["routed"], per_call["curl"]);
}
