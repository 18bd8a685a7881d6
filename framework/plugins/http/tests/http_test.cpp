#include "http/http.h"
#include "support/testing/harness.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

using framework::Json;
using framework::Reply;
namespace testing_ = framework::testing;

namespace {

constexpr std::size_t kBodySize = 5 * 1024 * 1024 + 17;

char body_byte(std::size_t offset) { return static_cast<char>('a' + offset % 23); }

// A loopback server with a large streamed body and redirects in and out of the scope.
class HttpPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server.Get("/big", [](httplib::Request const&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
                std::string piece(std::min<std::size_t>(64 * 1024, kBodySize - offset), 0);
                for (std::size_t i = 0; i < piece.size(); ++i)
                    piece[i] = body_byte(offset + i);
                sink.write(piece.data(), piece.size());
                if (offset + piece.size() == kBodySize)
                    sink.done();
                return true;
            });
        });
        m_server.Get("/inside", [](httplib::Request const&, httplib::Response& response) { response.set_redirect("/big", 302); });
        m_server.Get("/outside", [this](httplib::Request const&, httplib::Response& response) {
            response.set_redirect("http://localhost:" + std::to_string(m_port) + "/big", 302);
        });
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto plugin = framework::http::init();
        m_plugin = plugin.get();
        std::vector<std::unique_ptr<framework::Plugin>> plugins;
        plugins.push_back(std::move(plugin));
        m_app.emplace(testing_::build(std::move(plugins)));
    }

    void TearDown() override
    {
        m_server.stop();
        m_thread.join();
    }

    Reply call(std::string command, Json args)
    {
        // The scope of the page's HTTP commands holds this entry for loopback printers.
        framework::CommandScope scope { { { { "url", R"(http://(127\.\d{1,3}\.\d{1,3}\.\d{1,3}):*/**)" } } }, {} };
        auto future = testing_::call(m_app->handle(), [this](framework::Invoke& call) { return m_plugin->handle(call); },
            "plugin:http|" + command, Json::parse(args.dump()), scope);
        return testing_::answer(future);
    }

    std::string url(std::string const& host, std::string const& path) { return "http://" + host + ":" + std::to_string(m_port) + path; }

    Reply fetch(std::string const& target)
    {
        return call("fetch", { { "clientConfig", { { "method", "GET" }, { "url", target }, { "headers", Json::array() }, { "data", nullptr } } } });
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port { 0 };
    framework::Plugin* m_plugin { nullptr };
    std::optional<framework::App> m_app;
};

}

TEST_F(HttpPluginTest, StreamsALargeBodyInsideTheScope)
{
    auto rid = fetch(url("127.0.0.1", "/inside"));
    ASSERT_EQ(rid.kind, Reply::Kind::Json) << rid.error;
    auto head = call("fetch_send", { { "rid", rid.json } });
    ASSERT_EQ(head.kind, Reply::Kind::Json) << head.error;
    EXPECT_EQ(head.json["status"], 200);
    EXPECT_EQ(head.json["url"], url("127.0.0.1", "/big"));

    std::size_t received = 0;
    std::size_t batches = 0;
    bool ended = false;
    while (!ended) {
        auto batch = call("fetch_read_body", { { "rid", head.json["rid"] } });
        ASSERT_EQ(batch.kind, Reply::Kind::Bytes) << batch.error;
        ASSERT_FALSE(batch.bytes.empty());
        ended = batch.bytes.back() == 1;
        batch.bytes.pop_back();
        for (auto byte : batch.bytes)
            ASSERT_EQ(static_cast<char>(byte), body_byte(received++));
        ++batches;
    }
    EXPECT_EQ(received, kBodySize);
    EXPECT_GT(batches, 2u);
    EXPECT_EQ(call("fetch_read_body", { { "rid", head.json["rid"] } }).kind, Reply::Kind::Error);
}

TEST_F(HttpPluginTest, RefusesUrlsAndRedirectsOutsideTheScope)
{
    auto target = url("localhost", "/big");
    EXPECT_EQ(fetch(target).error, "url not allowed on the configured scope: " + target);
    EXPECT_EQ(fetch("https://example.invalid/").error, "url not allowed on the configured scope: https://example.invalid/");

    auto rid = fetch(url("127.0.0.1", "/outside"));
    ASSERT_EQ(rid.kind, Reply::Kind::Json) << rid.error;
    EXPECT_EQ(call("fetch_send", { { "rid", rid.json } }).error, "url not allowed on the configured scope: " + target);
}

TEST_F(HttpPluginTest, CancelledBodyStopsReading)
{
    auto rid = fetch(url("127.0.0.1", "/big"));
    auto head = call("fetch_send", { { "rid", rid.json } });
    ASSERT_EQ(head.kind, Reply::Kind::Json) << head.error;
    EXPECT_EQ(call("fetch_cancel_body", { { "rid", head.json["rid"] } }).kind, Reply::Kind::Json);
    EXPECT_EQ(call("fetch_read_body", { { "rid", head.json["rid"] } }).kind, Reply::Kind::Error);
}
