#include "src/printer_http/upload.hpp"

#include "testing/peers/http_server.hpp"
#include "testing/peers/runtime.hpp"
#include "testing/peers/tripwire.hpp"
#include "testing/support/eventually.hpp"
#include "testing/support/fake_clock.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <list>

using namespace kelvora::printer_http;
using kelvora::testing::eventually;
using kelvora::testing::FakeClock;
using kelvora::testing::HttpServer;
using kelvora::testing::Runtime;
using kelvora::testing::Tripwire;
using namespace std::chrono_literals;

namespace {

char pattern(std::uint64_t at) { return static_cast<char>((at * 2654435761u) >> 13); }

std::string pattern_chunk(std::uint64_t from, std::size_t size)
{
    std::string chunk(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        chunk[i] = pattern(from + i);
    return chunk;
}

// A peer that accepts connections and never reads or answers.
class SilentPeer {
public:
    SilentPeer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentPeer() { ::close(m_socket); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/upload"; }

private:
    int m_socket;
    int m_port;
};

struct Messages {
    std::mutex lock;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> list;
    ProgressSink sink()
    {
        return [this](nlohmann::ordered_json const& message) {
            std::scoped_lock guard(lock);
            list.emplace_back(message["sent"].get<std::uint64_t>(), message["total"].get<std::uint64_t>());
        };
    }
};

class Upload : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.server.Post("/upload", [this](httplib::Request const& req, httplib::Response& res) {
            std::scoped_lock guard(lock);
            received_fields.clear();
            for (auto const& [name, file] : req.files) {
                if (name == "file") {
                    received_file = file.content;
                    received_name = file.filename;
                    received_type = file.content_type;
                } else {
                    received_fields.emplace_back(name, file.content);
                }
            }
            authorization = req.get_header_value("Authorization");
            api_key = req.get_header_value("X-Api-Key");
            res.status = 201;
        });
        server.server.Post("/too-large", [](auto const&, auto& res) {
            res.status = 413;
            res.set_content("{\"error\":\"too big\"}", "application/json");
        });
        // A refusal whose body never ends.
        server.server.Post("/flood", [](auto const&, auto& res) {
            res.status = 500;
            res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
                return sink.write(std::string(1 << 20, 'e').data(), 1 << 20);
            });
        });
        server.start();
        http = PrinterHttp::create("hub.kelvora.tech").value();
    }

    UploadMeta meta(std::string id, std::string url, std::uint64_t size)
    {
        UploadMeta meta;
        meta.id = std::move(id);
        meta.url = std::move(url);
        meta.file_name = "part.gcode";
        meta.size = size;
        return meta;
    }

    std::expected<void, std::string> open(
        UploadMeta meta, ProgressSink sink = [](auto const&) {}, UploadLimits limits = {})
    {
        return runtime.run(printer_upload_open(*http, std::move(meta), std::move(sink), limits));
    }

    std::expected<void, std::string> chunk(std::string const& id, std::string bytes)
    {
        return runtime.run(printer_upload_chunk(*http, std::move(bytes), { { "Printer-Upload-Id", id } }));
    }

    std::expected<void, std::string> finish(std::string const& id)
    {
        return runtime.run(printer_upload_finish(*http, id));
    }

    Runtime runtime;
    HttpServer server;
    std::unique_ptr<PrinterHttp> http;
    std::mutex lock;
    std::string received_file, received_name, received_type, authorization, api_key;
    std::vector<std::pair<std::string, std::string>> received_fields;
};

}

TEST_F(Upload, TwoHundredMebibytesArriveByteExactWithProgress)
{
    constexpr std::uint64_t kSize = 200ull << 20;
    constexpr std::size_t kChunk = 4 << 20;
    Messages messages;
    auto upload = meta("big", server.url("/upload"), kSize);
    upload.fields = { { "root", "gcodes" }, { "path", "a \"b\"" } };
    upload.auth_token = "token";
    upload.api_key = "key";
    ASSERT_TRUE(open(upload, messages.sink()).has_value());
    for (std::uint64_t at = 0; at < kSize; at += kChunk) {
        auto pushed = chunk("big", pattern_chunk(at, kChunk));
        ASSERT_TRUE(pushed.has_value()) << pushed.error();
    }
    auto finished = finish("big");
    ASSERT_TRUE(finished.has_value()) << finished.error();

    std::scoped_lock guard(lock);
    ASSERT_EQ(received_file.size(), kSize);
    EXPECT_TRUE(received_file == pattern_chunk(0, kSize));
    EXPECT_EQ(received_name, "part.gcode");
    EXPECT_EQ(received_type, "application/octet-stream");
    EXPECT_EQ(received_fields,
        (std::vector<std::pair<std::string, std::string>> { { "path", "a \"b\"" }, { "root", "gcodes" } }));
    EXPECT_EQ(authorization, "Bearer token");
    EXPECT_EQ(api_key, "key");

    std::scoped_lock messages_guard(messages.lock);
    ASSERT_FALSE(messages.list.empty());
    EXPECT_EQ(messages.list.front().first, 65536u);
    EXPECT_EQ(messages.list.back(), std::pair(kSize, kSize));
    for (std::size_t i = 1; i < messages.list.size(); ++i)
        EXPECT_LT(messages.list[i - 1].first, messages.list[i].first);
    EXPECT_LT(messages.list.size(), 200u); // far fewer than the 3200 pieces
    EXPECT_EQ(finish("big").error(), "Request aborted");
}

TEST_F(Upload, EmptyFileAndRefusedAnswers)
{
    Messages messages;
    ASSERT_TRUE(open(meta("empty", server.url("/upload"), 0), messages.sink()).has_value());
    EXPECT_TRUE(finish("empty").has_value());
    EXPECT_TRUE(messages.list.empty());
    {
        std::scoped_lock guard(lock);
        EXPECT_EQ(received_file, "");
        EXPECT_EQ(authorization, "");
    }

    ASSERT_TRUE(open(meta("big", server.url("/too-large"), 3)).has_value());
    ASSERT_TRUE(chunk("big", "abc").has_value());
    EXPECT_EQ(finish("big").error(), "HTTP 413 Payload Too Large: {\"error\":\"too big\"}");

    ASSERT_TRUE(open(meta("flood", server.url("/flood"), 3)).has_value());
    ASSERT_TRUE(chunk("flood", "abc").has_value());
    auto flood = finish("flood"); // an endless body: only the cap ends the read
    EXPECT_EQ(flood.error(), "HTTP 500 Internal Server Error: " + std::string(65536, 'e'));

    ASSERT_TRUE(open(meta("over", server.url("/upload"), 100)).has_value());
    auto over = chunk("over", std::string(150, 'x'));
    auto over_finish = over.has_value() ? finish("over") : over;
    ASSERT_FALSE(over_finish.has_value());
    EXPECT_TRUE(over_finish.error().starts_with("Upload failed: ")) << over_finish.error();
    EXPECT_NE(over_finish.error().find("more than the declared 100 bytes"), std::string::npos)
        << over_finish.error();
}

TEST_F(Upload, CommandErrors)
{
    EXPECT_EQ(open(meta("x", "http://203.0.113.5/upload", 1)).error(),
        "Blocked: http://203.0.113.5/upload is not a trusted printer endpoint");
    EXPECT_EQ(runtime.run(printer_upload_chunk(*http, std::string("a"), {})).error(),
        "printer_upload_chunk needs the Printer-Upload-Id header");
    EXPECT_EQ(
        runtime.run(printer_upload_chunk(*http, std::string("a"), { { "printer-upload-id", "bad\x01" } }))
            .error(),
        "printer_upload_chunk needs the Printer-Upload-Id header");
    EXPECT_EQ(chunk("nobody", "a").error(), "Request aborted");
    EXPECT_EQ(
        runtime.run(printer_upload_chunk(*http, nlohmann::json::object(), { { "printer-upload-id", "x" } }))
            .error(),
        "Expected raw bytes, got JSON");

    SilentPeer peer;
    ASSERT_TRUE(open(meta("dup", peer.url(), 10)).has_value());
    EXPECT_EQ(open(meta("dup", peer.url(), 10)).error(), "Request dup is already in flight");
    printer_upload_cancel(*http, "dup");

    auto parsed = UploadMeta::from_json(
        nlohmann::json::parse(R"(["i","http://10.0.0.5/",null,"f.gcode",5,null,"k"])"));
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->api_key, "k");
    EXPECT_EQ(UploadMeta::from_json(nlohmann::json::parse(R"({"id":"i","url":"u","fileName":"f"})")).error(),
        "missing field `size`");
}

TEST_F(Upload, CredentialsThatWouldBreakTheRequestHeadAreRefused)
{
    using namespace std::string_literals;
    Tripwire printer;
    struct Case {
        std::optional<std::string> token, key;
        char const* error;
    };
    Case const cases[] = {
        { "t\r\nX-Injected: 1", std::nullopt, "Invalid value for header authorization" },
        { "t\n", "k", "Invalid value for header authorization" },
        { "t\0u"s, std::nullopt, "Invalid value for header authorization" },
        { "t", "k\r", "Invalid value for header x-api-key" },
        { std::nullopt, "k\x7f", "Invalid value for header x-api-key" },
    };
    int n = 0;
    for (auto const& row : cases) {
        auto id = "bad" + std::to_string(++n);
        auto upload = meta(id, "http://127.0.0.1:" + std::to_string(printer.port()) + "/upload", 1);
        upload.auth_token = row.token;
        upload.api_key = row.key;
        auto opened = open(std::move(upload));
        EXPECT_EQ(opened ? std::string() : opened.error(), row.error);
        if (opened)
            (void)finish(id);
    }
    EXPECT_EQ(printer.connections(), 0);
}

TEST_F(Upload, PeerThatStopsReadingTripsTheStallLimit)
{
    SilentPeer peer;
    UploadLimits limits { 400ms, 5s };
    ASSERT_TRUE(open(
        meta("stall", peer.url(), 1ull << 30), [](auto const&) {}, limits)
                    .has_value());
    std::expected<void, std::string> pushed;
    for (int i = 0; i < 200 && pushed; ++i)
        pushed = chunk("stall", std::string(4 << 20, 's'));
    ASSERT_FALSE(pushed.has_value());
    EXPECT_EQ(pushed.error(), "Upload stalled: no progress for 400ms");
    EXPECT_EQ(finish("stall").error(), "Upload stalled: no progress for 400ms");
    EXPECT_EQ(finish("stall").error(), "Request aborted");
}

TEST_F(Upload, PrinterThatNeverAnswersTripsTheAnswerLimit)
{
    SilentPeer peer;
    ASSERT_TRUE(open(meta("mute", peer.url(), 3), [](auto const&) {}, { 5s, 300ms }).has_value());
    ASSERT_TRUE(chunk("mute", "abc").has_value());
    EXPECT_EQ(
        finish("mute").error(), "Upload failed: the printer did not answer within 300ms after the last byte");
}

// The limits at their defaults, on a clock the test moves: 1 ms before the
// limit the watchdog waits again, and its next look ends the upload.
TEST_F(Upload, DefaultLimitsHoldToTheirTimeAndEndTheUploadAfterIt)
{
    struct Row {
        char const* id;
        std::string bytes; // all the file, or none of it
        std::uint64_t size;
        std::chrono::seconds limit;
        char const* text;
    };
    Row const rows[] = {
        { "stalled", "", 1 << 20, 60s, "Upload stalled: no progress for 60s" },
        { "unanswered", "abc", 3, 300s,
            "Upload failed: the printer did not answer within 300s after the last byte" },
    };
    SilentPeer peer;
    std::list<FakeClock> clocks;
    for (auto const& row : rows) {
        auto& clock = clocks.emplace_back();
        auto printer = PrinterHttp::create("hub.kelvora.tech", clock).value();
        auto all_sent = std::make_shared<std::promise<void>>();
        ProgressSink sink = [all_sent](nlohmann::ordered_json const& message) {
            if (message["sent"] == message["total"])
                all_sent->set_value();
        };
        ASSERT_TRUE(runtime.run(printer_upload_open(*printer, meta(row.id, peer.url(), row.size), sink, {})));
        if (!row.bytes.empty()) {
            ASSERT_TRUE(
                runtime.run(printer_upload_chunk(*printer, row.bytes, { { "Printer-Upload-Id", row.id } })));
            ASSERT_EQ(all_sent->get_future().wait_for(60s), std::future_status::ready);
        }
        auto start = clock.now();
        ASSERT_TRUE(clock.next_wake()) << row.id << ": no watchdog";
        clock.advance_to(start + row.limit - 1ms);
        auto wake = clock.next_wake();
        ASSERT_TRUE(wake) << row.id << ": the upload ended before its " << row.limit.count() << " s limit";
        clock.advance_to(*wake);
        auto slot = printer->uploads.get(row.id);
        ASSERT_TRUE(slot);
        auto outcome = runtime.spawn(slot->value->outcome());
        ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready)
            << row.id << ": the upload went on past its limit";
        auto ended = outcome.get();
        ASSERT_FALSE(ended) << row.id << ": the upload succeeded";
        EXPECT_EQ(ended.error(), row.text);
    }
}

TEST_F(Upload, CancelWorksAtEveryStage)
{
    SilentPeer peer;
    // Before open.
    printer_upload_cancel(*http, "early");
    EXPECT_EQ(open(meta("early", peer.url(), 1)).error(), "Request aborted");

    // While open waits for a permit: six silent uploads hold the host's permits.
    for (int i = 0; i < 6; ++i) {
        auto id = "hold" + std::to_string(i);
        ASSERT_TRUE(open(meta(id, peer.url(), 1)).has_value());
        ASSERT_TRUE(chunk(id, "x").has_value());
    }
    auto waiting
        = runtime.spawn(printer_upload_open(*http, meta("seventh", peer.url(), 1), [](auto const&) {}, {}));
    ASSERT_TRUE(eventually([&] { return http->limits.waiting("127.0.0.1") == 1; }))
        << "the seventh upload did not wait for a permit";
    printer_upload_cancel(*http, "seventh");
    ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(waiting.get().error(), "Request aborted");

    // While finish waits for the answer.
    auto token = http->uploads.get("hold0")->token;
    auto listening = token.listeners();
    auto finishing = runtime.spawn(printer_upload_finish(*http, "hold0"));
    ASSERT_TRUE(eventually([&] { return token.listeners() > listening; })) << "finish never waited";
    EXPECT_NE(finishing.wait_for(0s), std::future_status::ready)
        << "finish ended before the printer answered";
    printer_upload_cancel(*http, "hold0");
    ASSERT_EQ(finishing.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(finishing.get().error(), "Request aborted");
    EXPECT_EQ(chunk("hold0", "x").error(), "Request aborted");
    for (int i = 1; i < 6; ++i)
        printer_upload_cancel(*http, "hold" + std::to_string(i));

    // While a chunk waits for room in the channel.
    ASSERT_TRUE(open(meta("room", peer.url(), 1ull << 30)).has_value());
    std::future<std::expected<void, std::string>> pushing;
    for (int i = 0; i < 200; ++i) {
        pushing = runtime.spawn(
            printer_upload_chunk(*http, std::string(4 << 20, 'r'), { { "Printer-Upload-Id", "room" } }));
        if (pushing.wait_for(300ms) == std::future_status::timeout)
            break;
        auto pushed = pushing.get();
        ASSERT_TRUE(pushed.has_value()) << pushed.error();
    }
    ASSERT_TRUE(pushing.valid());
    printer_upload_cancel(*http, "room");
    ASSERT_EQ(pushing.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(pushing.get().error(), "Request aborted");
    EXPECT_EQ(finish("room").error(), "Request aborted");
}
