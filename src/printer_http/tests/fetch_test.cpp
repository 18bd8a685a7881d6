/*
 * Drives the fetch path end to end against HTTP servers on loopback addresses. A test frames a
 * request, hands it to `printer_fetch`, decodes the head of the answer and, when `done` is false,
 * pulls the body by id through `printer_fetch_read`. Handlers run on server threads, so what the
 * fixture's handlers record is atomic or guarded by `seen_lock`, and those that must stall wait on
 * one shared gate. Tests of limits and cancels first prove that a request is held or queued, and
 * only then act on it.
 */
#include "framework/core/warm_bytes.hpp"
#include "src/printer_http/fetch.hpp"

#include "testing/peers/http_server.hpp"
#include "testing/peers/runtime.hpp"
#include "testing/support/eventually.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <ranges>
#include <thread>

using namespace kelvora::printer_http;
using kelvora::testing::eventually;
using kelvora::testing::HttpServer;
using kelvora::testing::Runtime;
using namespace std::chrono_literals;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Headers travel as a list of two-element arrays, which keeps their order and any duplicates.
// Starting from an explicit array makes an empty set `[]` instead of `null`.
std::string request_frame(std::string const& id, std::string const& method, std::string const& url,
    Pairs const& headers = {}, std::string const& body = "")
{
    auto list = nlohmann::ordered_json::array();
    for (auto const& [name, value] : headers)
        list.push_back({ name, value });
    nlohmann::ordered_json head { { "id", id }, { "method", method }, { "url", url }, { "headers", list } };
    return frame::encode(head, body).value();
}

// Owns both parts, so a reply may outlive the frame it was read from.
struct Reply {
    nlohmann::json head;
    std::string body;
};

// The answer, or a test failure that names the error.
std::string must(std::expected<std::string, std::string> const& answer)
{
    // `ADD_FAILURE` does not stop the test, so the caller still gets a frame that decodes. Its
    // `done` is true, which tells the caller that no stream is left to pull.
    if (!answer) {
        ADD_FAILURE() << "failed: " << answer.error();
        return frame::encode(nlohmann::ordered_json { { "done", true } }, "").value();
    }
    return *answer;
}

Reply read_reply(std::string const& bytes)
{
    auto decoded = frame::decode(bytes).value();
    return { decoded.head, std::string(decoded.body) };
}

// A gate that blocks server handlers until opened (bounded, so a failing
// test never hangs the server).
struct Gate {
    // Guards `open` and `waiting`. Both sides share the one condition variable, which is why each
    // change notifies all.
    std::mutex lock;
    std::condition_variable changed;
    bool open { false };
    // Counts arrivals and is not lowered when a handler goes on, so a test that uses the gate
    // twice must wait for the running total.
    int waiting { 0 };
    void wait()
    {
        std::unique_lock guard(lock);
        ++waiting;
        changed.notify_all();
        changed.wait_for(guard, 20s, [&] { return open; });
    }
    // The gate stays open afterwards: later calls of `wait` return at once, and a second release
    // changes nothing.
    void release()
    {
        std::scoped_lock guard(lock);
        open = true;
        changed.notify_all();
    }
    bool wait_for_waiting(int count)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 10s, [&] { return waiting >= count; });
    }
};

constexpr char kGzipped[]
    = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\x57\x48\xaf\xca\x2c\x50\x28\xcf"
      "\x2f\xca\x49\x51\xc8\x18\x15\xa0\x54\x00\x00\x0a\x5c\xf0\xea\x54\x01\x00\x00";

class Fetch : public ::testing::Test {
protected:
    // Gives every test its own routes, server and gateway. `.value()` throws when the gateway
    // cannot be created, which fails the test before its body runs.
    void SetUp() override
    {
        auto& s = server.server;
        // The path sets the body length, so a test can ask for sizes just below and above a limit.
        s.Get(R"(/size/(\d+))", [](auto const& req, auto& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "application/octet-stream");
        });
        s.Get("/gzip", [this](auto const& req, auto& res) {
            std::scoped_lock guard(seen_lock);
            seen = req.headers;
            res.set_header("Content-Encoding", "gzip");
            // The explicit length is needed because the data contains zero bytes; the `- 1` leaves
            // out the terminator of the literal.
            res.set_content(std::string(kGzipped, sizeof kGzipped - 1), "application/octet-stream");
        });
        // Chunked transfer announces no length, so the receiver cannot know ahead that only six
        // bytes will come.
        s.Get("/chunked", [](auto const&, auto& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
                    sink.write("abc", 3);
                    sink.write("def", 3);
                    sink.done();
                    return true;
                });
        });
        s.Get("/status/204", [](auto const&, auto& res) { res.status = 204; });
        s.Get("/status/304", [](auto const&, auto& res) { res.status = 304; });
        // Each answer redirects to the next lower number: `/hop/2` leads to `/hop/1`, then
        // `/hop/0`, so the number is the count of redirects before the body.
        s.Get(R"(/hop/(\d+))", [](auto const& req, auto& res) {
            int left = std::stoi(req.matches[1]);
            if (left == 0)
                return res.set_content("arrived", "application/octet-stream");
            res.set_redirect("/hop/" + std::to_string(left - 1));
        });
        s.Get("/away", [](auto const&, auto& res) { res.set_redirect("http://203.0.113.5/x"); });
        s.Get("/hang", [this](auto const&, auto& res) {
            hang.wait();
            res.set_content("late", "application/octet-stream");
        });
        // The provider is called again after each write. The first call, at offset 0, sends five
        // bytes; the next one blocks on the gate, which leaves a stream with a first part and no
        // end.
        s.Get("/slow", [this](auto const&, auto& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
                    if (offset == 0)
                        return sink.write("first", 5);
                    hang.wait();
                    sink.done();
                    return true;
                });
        });
        // Announces ten bytes but sends five before it blocks. The length is small enough for an
        // inline answer, so the fetch itself has to wait for the other five.
        s.Get("/partial", [this](auto const&, auto& res) {
            res.set_content_provider(10, "application/octet-stream",
                [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset == 0)
                        return sink.write("first", 5);
                    hang.wait();
                    return sink.write("later", 5);
                });
        });
        s.Post("/echo", [this](auto const& req, auto& res) {
            std::scoped_lock guard(seen_lock);
            seen = req.headers;
            res.set_content(req.body, "application/octet-stream");
        });
        s.Get("/count", [this](auto const&, auto& res) {
            ++hits;
            arrived("count");
            res.set_content("ok", "application/octet-stream");
        });
        s.Post("/printer/print/pause", [this](auto const&, auto& res) {
            arrived("pause");
            res.set_content("{}", "application/json");
        });
        // The arrival is noted before the handler blocks, so commands held at the gate are already
        // in the list.
        s.Post("/printer/gcode/script", [this](auto const&, auto& res) {
            arrived("script");
            hang.wait();
            res.set_content("{}", "application/json");
        });
        server.start();
        http = PrinterHttp::create("hub.kelvora.tech").value();
    }

    void TearDown() override
    {
        // Opening the gate first frees handlers that a failed test left blocked; they would
        // otherwise hold on until the gate's 20 s limit.
        hang.release();
        server.stop();
    }

    // Blocks until the fetch ends. The page URL has a path, so a test that looks at the `Origin`
    // header also shows that the path was cut off.
    std::expected<std::string, std::string> fetch(std::string const& frame_bytes)
    {
        return runtime.run(printer_fetch(*http, frame_bytes, std::string("kelvora://localhost/printer/1")));
    }

    // Answers one batch as it came: body bytes, then one flag byte that is 1 on the last batch. An
    // error is passed on for the caller to compare.
    std::expected<std::string, std::string> read(std::string const& id)
    {
        auto batch = runtime.run(printer_fetch_read(*http, id));
        if (!batch)
            return std::unexpected(batch.error());
        return std::string(framework::net::text_of(*batch));
    }

    // Pulls batches until the done byte; answers the whole body.
    std::string read_to_end(std::string const& id, int* batches = nullptr, std::size_t* largest = nullptr)
    {
        std::string body;
        // The bound turns a stream that goes on without a done byte into a test failure instead of
        // an endless loop.
        for (int i = 0; i < 10000; ++i) {
            auto batch = read(id);
            // The message is evaluated only when the check fails, so `error()` is not called on a
            // good batch.
            EXPECT_TRUE(batch.has_value()) << batch.error();
            if (!batch)
                return body;
            if (batches)
                ++*batches;
            // The flag byte is not body, so it is left out of the size.
            if (largest)
                *largest = std::max(*largest, batch->size() - 1);
            // A batch of `abc` and the byte 1 adds three characters and ends the loop; with a 0 at
            // its end, another batch is pulled.
            bool done = batch->back() == 1;
            body += batch->substr(0, batch->size() - 1);
            if (done)
                return body;
        }
        ADD_FAILURE() << "no done byte";
        return body;
    }

    std::string header_seen(std::string const& name)
    {
        std::scoped_lock guard(seen_lock);
        auto found = seen.find(name);
        return found == seen.end() ? "<none>" : found->second;
    }

    void arrived(std::string what)
    {
        std::scoped_lock guard(seen_lock);
        arrivals.push_back(std::move(what));
    }

    // Returns a copy made under the lock, so the caller can search it while handlers go on adding.
    std::vector<std::string> arrival_order()
    {
        std::scoped_lock guard(seen_lock);
        return arrivals;
    }

    // Waits until `count` requests to the test server's host wait for a permit.
    bool wait_for_queued(std::size_t count)
    {
        // The key is the host without its port, as requests to different ports of one host share
        // their limit. Asking for at least `count` lets the wait succeed even if more requests
        // join between two looks.
        return eventually([&] { return http->limits.waiting("127.0.0.1") >= count; });
    }

    // Members are destroyed in reverse order, so the gateway goes first, then the server, and the
    // runtime that ran their work last.
    Runtime runtime;
    HttpServer server;
    Gate hang;
    std::atomic<int> hits { 0 };
    std::mutex seen_lock;
    httplib::Headers seen;
    std::vector<std::string> arrivals;
    std::unique_ptr<PrinterHttp> http;
};

}

// 262144 bytes, which is 256 * 1024, still come inline with the head; one byte more makes the head
// come alone and the body wait for reads.
TEST_F(Fetch, InlineUpToTheLimitThenStreamed)
{
    auto small = read_reply(must(fetch(request_frame("a", "GET", server.url("/size/262144")))));
    EXPECT_EQ(small.head["done"], true);
    EXPECT_EQ(small.head["status"], 200);
    EXPECT_EQ(small.head["statusText"], "OK");
    EXPECT_EQ(small.body.size(), 262144u);
    // An inline answer leaves nothing to read under its id, and the read fails with the same text
    // as after a cancel. The same holds below once a stream has been read to its end.
    EXPECT_EQ(read("a").error(), "Request aborted");

    auto large = read_reply(must(fetch(request_frame("b", "GET", server.url("/size/262145")))));
    EXPECT_EQ(large.head["done"], false);
    EXPECT_TRUE(large.body.empty());
    EXPECT_EQ(read_to_end("b").size(), 262145u);
    EXPECT_EQ(read("b").error(), "Request aborted");

    int batches = 0;
    auto big = read_reply(must(fetch(request_frame("c", "GET", server.url("/size/5000000")))));
    EXPECT_EQ(big.head["done"], false);
    EXPECT_EQ(read_to_end("c", &batches), std::string(5000000, 'x'));
    // Five or more batches for 5000000 bytes mean an average of at most 1000000, so the body was
    // not gathered whole before the read.
    EXPECT_GE(batches, 5);
}

// A reader that falls behind the printer pauses the transfer; reading on, it
// gets every byte once and in order, in batches that stop growing at the
// target (overshooting it by less than one socket read of the engine).
TEST_F(Fetch, SlowReaderGetsEveryByteInBoundedBatches)
{
    // `kBlock` must be static: `std::min` takes it by reference, which a lambda could not do with
    // a plain local without capturing it.
    static constexpr std::size_t kBody = 24 << 20, kBlock = 64 << 10, kIdleBuffer = 4 << 20;
    // 251 does not divide the block size: 65536 leaves 25, so a lost or repeated block shifts the
    // pattern by 25 and shows as a mismatch. A period of 256 would hide it.
    auto pattern = [](std::size_t at) { return static_cast<char>(at % 251); };
    struct Progress {
        std::mutex lock;
        std::condition_variable changed;
        std::size_t written { 0 };
    };
    // Shared with the handler, which the server keeps until after the test body has returned and
    // its locals are gone.
    auto progress = std::make_shared<Progress>();
    server.server.Get("/pattern", [progress, pattern](auto const&, auto& res) {
        res.set_content_provider(kBody, "application/octet-stream",
            [progress, pattern](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::string block(std::min(length, kBlock), '\0');
                for (std::size_t i = 0; i < block.size(); ++i)
                    block[i] = pattern(offset + i);
                // A failed write means the client has gone; returning false ends the transfer.
                if (!sink.write(block.data(), block.size()))
                    return false;
                std::scoped_lock guard(progress->lock);
                // Set after the write has returned, so it counts only bytes the connection has
                // taken.
                progress->written = offset + block.size();
                progress->changed.notify_all();
                return true;
            });
    });
    ASSERT_EQ(read_reply(must(fetch(request_frame("p", "GET", server.url("/pattern"))))).head["done"], false);
    {
        // Nobody reads until the printer has sent what the gateway holds for an idle reader.
        std::unique_lock guard(progress->lock);
        // The enclosing block ends right after this, which frees the lock before the body is read.
        // Held any longer, it would stop the handler at its own lock and the body would not go on.
        ASSERT_TRUE(progress->changed.wait_for(guard, 60s, [&] { return progress->written >= kIdleBuffer; }));
    }
    std::size_t largest = 0;
    auto body = read_to_end("p", nullptr, &largest);
    ASSERT_EQ(body.size(), kBody);
    std::size_t first_wrong = 0;
    // Finds the offset of the first wrong byte, so a failure prints one number instead of two
    // strings of 24 MiB.
    while (first_wrong < kBody && body[first_wrong] == pattern(first_wrong))
        ++first_wrong;
    EXPECT_EQ(first_wrong, kBody) << "bytes lost, repeated or out of order from here";
    EXPECT_LT(largest, kReadBatchTarget + framework::net::kReceiveBuffer) << "a batch grew past its target";
}

// A batch given back (as the web view host does once WebKit is done with
// it) takes a later batch of the stream, so that its pages are not fresh.
TEST_F(Fetch, AStreamedBatchFillsABufferGivenBack)
{
    // Takes buffers until one comes back no larger than asked for, so that no roomy buffer from
    // earlier work is left to be picked instead of the one given below.
    while (framework::take_warm_bytes(1).capacity() > 1) { }
    // Room for the largest batch: the target, one receive buffer of overshoot and the flag byte.
    auto given = framework::take_warm_bytes(kReadBatchTarget + framework::net::kReceiveBuffer + 1);
    // The address is kept only to be compared; after the move, nothing is read through it.
    auto const* memory = given.data();
    framework::give_warm_bytes(std::move(given));
    ASSERT_EQ(
        read_reply(must(fetch(request_frame("w", "GET", server.url("/size/5000000"))))).head["done"], false);
    bool reused = false;
    for (bool done = false; !done;) {
        // Calls the gateway directly because the fixture's `read` copies the batch into a string,
        // and the address of the buffer would be lost.
        auto batch = runtime.run(printer_fetch_read(*http, "w"));
        ASSERT_TRUE(batch) << batch.error();
        reused = reused || batch->data() == memory;
        done = batch->back() == 1;
    }
    EXPECT_TRUE(reused) << "no batch of the stream filled the buffer given back";
}

TEST_F(Fetch, GzipIsDecodedAndStreamed)
{
    auto reply = read_reply(must(fetch(request_frame("g", "GET", server.url("/gzip")))));
    EXPECT_EQ(reply.head["done"], false);
    // Both headers describe the compressed bytes, which the reader does not get: a length passed
    // on would not match the decoded body.
    for (auto const& pair : reply.head["headers"]) {
        EXPECT_NE(pair[0], "content-encoding");
        EXPECT_NE(pair[0], "content-length");
    }
    std::string expected;
    // Twenty times 17 characters make 340 bytes, far below the inline limit, yet the body is
    // streamed.
    for (int i = 0; i < 20; ++i)
        expected += "hello gzip world ";
    EXPECT_EQ(read_to_end("g"), expected);
    // The request named no headers, so these four values come from the gateway.
    EXPECT_EQ(header_seen("Accept-Encoding"), "gzip");
    EXPECT_EQ(header_seen("User-Agent"), "KelvoraHub/1.0.245");
    EXPECT_EQ(header_seen("Accept"), "*/*");
    EXPECT_EQ(header_seen("Origin"), "kelvora://localhost");
}

// Six bytes would fit inline, but without an announced length the answer has to be streamed.
TEST_F(Fetch, ChunkedBodyIsStreamed)
{
    auto reply = read_reply(must(fetch(request_frame("c", "GET", server.url("/chunked")))));
    EXPECT_EQ(reply.head["done"], false);
    EXPECT_EQ(read_to_end("c"), "abcdef");
}

// None of these answers carries a body, even where the head announces one, as HEAD on `/size/10`
// may. They must be done at once instead of waiting for bytes. The id `h` can be used three times
// because each fetch has ended before the next starts.
TEST_F(Fetch, HeadAnd204And304HaveNoBody)
{
    for (auto [method, path] :
        { std::pair { "HEAD", "/size/10" }, { "GET", "/status/204" }, { "GET", "/status/304" } }) {
        SCOPED_TRACE(path);
        auto reply = read_reply(must(fetch(request_frame("h", method, server.url(path)))));
        EXPECT_EQ(reply.head["done"], true);
        EXPECT_TRUE(reply.body.empty());
        EXPECT_EQ(read("h").error(), "Request aborted");
    }
}

TEST_F(Fetch, PostBodyAndHeadersArrive)
{
    auto reply = read_reply(must(fetch(request_frame("p", "POST", server.url("/echo"),
        { { "Content-Type", "application/json" }, { "Cookie", "secret" } }, "{\"a\":1}"))));
    EXPECT_EQ(reply.body, "{\"a\":1}");
    EXPECT_EQ(header_seen("Content-Type"), "application/json");
    // The page's `Cookie` is on the drop list of `build`, while `Content-Type` passes through.
    EXPECT_EQ(header_seen("Cookie"), "<none>");
    EXPECT_EQ(header_seen("Expect"), "<none>");
}

// `/hop/9` takes nine redirects to reach `/hop/0`, whose address the head then reports. `/hop/10`
// needs a tenth and fails.
TEST_F(Fetch, RedirectsStopAtNineHops)
{
    auto nine = read_reply(must(fetch(request_frame("r9", "GET", server.url("/hop/9")))));
    EXPECT_EQ(nine.body, "arrived");
    EXPECT_EQ(nine.head["url"], server.url("/hop/0"));
    auto ten = fetch(request_frame("r10", "GET", server.url("/hop/10")));
    ASSERT_FALSE(ten.has_value());
    EXPECT_TRUE(ten.error().ends_with("too many redirects")) << ten.error();
}

// Covers both places where the scope is enforced: the target of a redirect and the URL of the
// request itself. The first error has text before the refusal, so only its end is compared.
TEST_F(Fetch, RedirectOutsideThePrinterNetworkIsRefused)
{
    auto away = fetch(request_frame("x", "GET", server.url("/away")));
    ASSERT_FALSE(away.has_value());
    EXPECT_TRUE(away.error().ends_with("Blocked: http://203.0.113.5/x is outside the printer network"))
        << away.error();
    EXPECT_EQ(fetch(request_frame("y", "GET", "http://203.0.113.5/")).error(),
        "Blocked: http://203.0.113.5/ is outside the printer network");
}

TEST_F(Fetch, RedirectToAnotherHostDropsCredentials)
{
    HttpServer other("127.0.0.2");
    httplib::Headers other_seen;
    other.server.Get("/land", [&](auto const& req, auto& res) {
        other_seen = req.headers;
        res.set_content("landed", "application/octet-stream");
    });
    other.start();
    server.server.Get("/cross", [&](auto const&, auto& res) { res.set_redirect(other.url("/land")); });
    server.server.Get("/same", [&](auto const&, auto& res) { res.set_redirect("/echo-get"); });
    server.server.Get("/echo-get", [this](auto const& req, auto& res) {
        std::scoped_lock guard(seen_lock);
        seen = req.headers;
        res.set_content("same", "application/octet-stream");
    });
    // `X-Other` is the control: it must survive the change of host, which shows that the
    // credentials are taken out by name and not along with all headers.
    Pairs creds = { { "Authorization", "Bearer t" }, { "X-Api-Key", "k" }, { "X-Other", "o" } };
    EXPECT_EQ(
        read_reply(must(fetch(request_frame("c1", "GET", server.url("/cross"), creds)))).body, "landed");
    EXPECT_FALSE(other_seen.contains("Authorization"));
    EXPECT_FALSE(other_seen.contains("X-Api-Key"));
    EXPECT_TRUE(other_seen.contains("X-Other"));
    EXPECT_EQ(read_reply(must(fetch(request_frame("c2", "GET", server.url("/same"), creds)))).body, "same");
    EXPECT_EQ(header_seen("Authorization"), "Bearer t");
    EXPECT_EQ(header_seen("X-Api-Key"), "k");
    other.stop();
}

TEST_F(Fetch, SeventhRequestToOneHostWaitsForAPermit)
{
    std::vector<std::future<std::expected<std::string, std::string>>> six;
    for (int i = 0; i < 6; ++i) {
        // `spawn` returns at once with a future, where the fixture's `fetch` would block on the
        // first held request.
        six.push_back(runtime.spawn(printer_fetch(
            *http, request_frame("hang" + std::to_string(i), "GET", server.url("/hang")), std::nullopt)));
    }
    // Six handlers at the gate prove that six permits are in use before the seventh request
    // starts.
    ASSERT_TRUE(hang.wait_for_waiting(6));
    // Another port of the same host shares the permits; another host does not.
    HttpServer second_port("127.0.0.1");
    second_port.server.Get(
        "/fast", [](auto const&, auto& res) { res.set_content("fast", "application/octet-stream"); });
    second_port.start();
    HttpServer other_host("127.0.0.2");
    other_host.server.Get(
        "/fast", [](auto const&, auto& res) { res.set_content("fast", "application/octet-stream"); });
    other_host.start();

    auto seventh = runtime.spawn(
        printer_fetch(*http, request_frame("seventh", "GET", second_port.url("/fast")), std::nullopt));
    ASSERT_TRUE(wait_for_queued(1)) << "the seventh fetch to the host did not wait for a permit";
    // This fetch completes while the seventh is still queued, so the other host must have permits
    // of its own.
    EXPECT_TRUE(fetch(request_frame("elsewhere", "GET", other_host.url("/fast"))).has_value());

    // The handler of `hang0` stays blocked at the gate, so the permit that lets the seventh go on
    // can only come from the cancelled fetch.
    printer_fetch_cancel(*http, "hang0");
    EXPECT_EQ(six[0].get().error(), "Request aborted");
    ASSERT_EQ(seventh.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(read_reply(must(seventh.get())).body, "fast");
    hang.release();
    // Starts at 1 because the result of the first future has already been taken.
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(read_reply(must(six[i].get())).body, "late");
    second_port.stop();
    other_host.stop();
}

TEST_F(Fetch, ACommandPassesTheReadsQueuedForItsHost)
{
    std::vector<std::future<std::expected<std::string, std::string>>> reads;
    for (int i = 0; i < 6; ++i)
        reads.push_back(runtime.spawn(printer_fetch(
            *http, request_frame("hang" + std::to_string(i), "GET", server.url("/hang")), std::nullopt)));
    ASSERT_TRUE(hang.wait_for_waiting(6));
    for (int i = 0; i < 20; ++i)
        reads.push_back(runtime.spawn(printer_fetch(
            *http, request_frame("read" + std::to_string(i), "GET", server.url("/count")), std::nullopt)));
    ASSERT_TRUE(wait_for_queued(20));

    // Every read permit is held and twenty reads wait: the pause still goes first.
    auto pause = fetch(request_frame("pause", "POST", server.url("/printer/print/pause")));
    // Opened only after the pause has been answered. Had the pause queued behind the reads, they
    // would have got through when the gate's 20 s ran out, and the order would show it.
    hang.release();
    for (auto& read : reads)
        EXPECT_TRUE(read.get().has_value());
    ASSERT_TRUE(pause.has_value()) << pause.error();
    auto order = arrival_order();
    // Twenty reads and the pause; `/hang` notes no arrival.
    ASSERT_EQ(order.size(), 21u);
    // The distance from the start is the number of reads that arrived first.
    auto ahead = std::ranges::find(order, "pause") - order.begin();
    EXPECT_EQ(ahead, 0) << "the pause reached the printer after " << ahead
                        << " of the reads queued before it";
}

TEST_F(Fetch, CommandsHaveALimitOfTheirOwn)
{
    std::vector<std::future<std::expected<std::string, std::string>>> scripts;
    for (int i = 0; i < 7; ++i)
        scripts.push_back(runtime.spawn(printer_fetch(*http,
            request_frame("g" + std::to_string(i), "POST", server.url("/printer/gcode/script")),
            std::nullopt)));
    // Six commands are held in their handlers, so the seventh cannot get a permit until the gate
    // opens.
    ASSERT_TRUE(hang.wait_for_waiting(6));
    ASSERT_TRUE(wait_for_queued(1)) << "a seventh command did not wait for one of the six";
    // Six long commands in flight and a seventh waiting leave the reads their own permits.
    EXPECT_TRUE(fetch(request_frame("read", "GET", server.url("/count"))).has_value());
    // The one still waiting is the seventh command, as the read has finished by now.
    EXPECT_EQ(http->limits.waiting("127.0.0.1"), 1u) << "the read waited behind the commands";
    hang.release();
    for (auto& script : scripts)
        EXPECT_TRUE(script.get().has_value());
    EXPECT_EQ(std::ranges::count(arrival_order(), "script"), 7);
}

TEST_F(Fetch, CancelDuringABatchRead)
{
    auto reply = read_reply(must(fetch(request_frame("s", "GET", server.url("/slow")))));
    EXPECT_EQ(reply.head["done"], false);
    auto first = read("s").value();
    // Only five characters are compared because the flag byte follows them.
    EXPECT_EQ(first.substr(0, 5), "first");
    auto token = http->fetches.get("s")->token;
    // Counted before the read starts, so a rise afterwards shows that the read has begun to wait
    // on the token. A cancel sent earlier could hit before the wait and test another path.
    auto listening = token.listeners();
    auto waiting = runtime.spawn(printer_fetch_read(*http, "s"));
    ASSERT_TRUE(eventually([&] { return token.listeners() > listening; })) << "the read never waited";
    EXPECT_NE(waiting.wait_for(0s), std::future_status::ready) << "the read ended before the body went on";
    printer_fetch_cancel(*http, "s");
    ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(waiting.get().error(), "Request aborted");
    EXPECT_EQ(read("s").error(), "Request aborted");
}

// The printer holds back the head, or the rest of a body short enough to be
// answered inline: a cancel ends the wait at once, not when the printer goes on.
TEST_F(Fetch, CancelEndsTheWaitForTheHeadOrTheInlineBody)
{
    // The gate's count does not go down, so the first path waits for 1 and the second for 2.
    int held = 0;
    for (auto path : { "/hang", "/partial" }) {
        SCOPED_TRACE(path);
        auto id = std::string("held") + path;
        auto waiting
            = runtime.spawn(printer_fetch(*http, request_frame(id, "GET", server.url(path)), std::nullopt));
        // For `/partial`, reaching the gate also means that the head and the first five bytes have
        // been written, so the cancel meets a body that is half there.
        ASSERT_TRUE(hang.wait_for_waiting(++held));
        printer_fetch_cancel(*http, id);
        // Far below the printer's own hold (Gate: 20 s), so only the cancel can end it.
        ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready) << "the wait outlasted the cancel";
        EXPECT_EQ(waiting.get().error(), "Request aborted");
    }
}

// A cancel for an id not yet known is remembered and used up by the next fetch with that id. That
// is why the first `early` fails without reaching the server and the second succeeds.
TEST_F(Fetch, CancelBeforeStartAndIdsInFlight)
{
    printer_fetch_cancel(*http, "early");
    EXPECT_EQ(fetch(request_frame("early", "GET", server.url("/count"))).error(), "Request aborted");
    EXPECT_EQ(hits.load(), 0);
    EXPECT_TRUE(fetch(request_frame("early", "GET", server.url("/count"))).has_value());

    // 300000 bytes are over the inline limit and nobody reads them, so the id stays in use and a
    // second request under it is refused.
    ASSERT_EQ(read_reply(must(fetch(request_frame("live", "GET", server.url("/size/300000"))))).head["done"],
        false);
    EXPECT_EQ(fetch(request_frame("live", "GET", server.url("/count"))).error(),
        "Request live is already in flight");
}

TEST_F(Fetch, TransportFailuresAreDescribed)
{
    auto refused = fetch(request_frame("r", "GET", "http://127.0.0.1:1/"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("error sending request: ")) << refused.error();
    // The explicit length keeps both zero bytes; from the bare literal, the string would be empty.
    EXPECT_EQ(fetch(std::string("\0\0", 2)).error(), "Malformed frame: no length prefix");
    EXPECT_EQ(
        fetch(request_frame("m", "BAD METHOD", server.url("/count"))).error(), "Invalid method: BAD METHOD");
}

// The first host's entry is dead once its fetch has ended, but is dropped only when the second
// host needs one. The count therefore stays at 1 instead of rising to 2.
TEST_F(Fetch, DeadHostEntriesArePrunedByTheNextNewHost)
{
    HttpServer other("127.0.0.2");
    other.server.Get(
        "/count", [](auto const&, auto& res) { res.set_content("ok", "application/octet-stream"); });
    other.start();
    ASSERT_TRUE(fetch(request_frame("a", "GET", server.url("/count"))).has_value());
    EXPECT_EQ(http->limits.entries(), 1u); // dead, but kept until a host needs a new semaphore
    ASSERT_TRUE(fetch(request_frame("b", "GET", other.url("/count"))).has_value());
    EXPECT_EQ(http->limits.entries(), 1u);
    other.stop();
}
