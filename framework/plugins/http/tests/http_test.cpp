#include "framework/plugins/http/http.hpp"
#include "testing/support/harness.hpp"

#include "testing/peers/tripwire.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

using framework::Json;
using framework::Reply;
using kelvora::testing::Tripwire;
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
            response.set_chunked_content_provider(
                "application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
                    std::string piece(std::min<std::size_t>(64 * 1024, kBodySize - offset), 0);
                    for (std::size_t i = 0; i < piece.size(); ++i)
                        piece[i] = body_byte(offset + i);
                    sink.write(piece.data(), piece.size());
                    if (offset + piece.size() == kBodySize)
                        sink.done();
                    return true;
                });
        });
        m_server.Get("/inside",
            [](httplib::Request const&, httplib::Response& response) { response.set_redirect("/big", 302); });
        m_server.Get("/outside", [this](httplib::Request const&, httplib::Response& response) {
            response.set_redirect("http://localhost:" + std::to_string(m_port) + "/big", 302);
        });
        m_server.Get(R"(/hop/(\d+))", [this](httplib::Request const& request, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", m_locations.at(std::stoul(request.matches[1])));
        });
        m_server.Get(".*", [this](httplib::Request const& request, httplib::Response& response) {
            std::scoped_lock guard(m_lock);
            m_targets.push_back(request.target);
            m_headers = request.headers;
            response.set_content("seen", "text/plain");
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
        auto future = testing_::call(
            m_app->handle(), [this](framework::Invoke& call) { return m_plugin->handle(call); },
            "plugin:http|" + command, Json::parse(args.dump()), m_scope);
        return testing_::answer(future);
    }

    // As the real grant admits any host on a printer port: any host on this server's port only.
    void admit_only_this_port()
    {
        m_scope = { { { { "url", "http://*:" + std::to_string(m_port) + "/*" } } }, {} };
    }

    std::vector<std::string> take_targets()
    {
        std::scoped_lock guard(m_lock);
        return std::exchange(m_targets, {});
    }

    std::string url(std::string const& host, std::string const& path)
    {
        return "http://" + host + ":" + std::to_string(m_port) + path;
    }

    Reply fetch(std::string const& target, Json headers = Json::array(), std::string const& method = "GET")
    {
        return call("fetch",
            { { "clientConfig",
                { { "method", method }, { "url", target }, { "headers", std::move(headers) },
                    { "data", nullptr } } } });
    }

    // The scope of the page's HTTP commands holds this entry for loopback printers.
    framework::CommandScope m_scope { { { { "url", R"(http://(127\.\d{1,3}\.\d{1,3}\.\d{1,3}):*/**)" } } },
        {} };
    std::vector<std::string> m_locations;
    std::mutex m_lock; // guards m_targets and m_headers
    std::vector<std::string> m_targets;
    httplib::Headers m_headers;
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
    EXPECT_EQ(fetch("https://example.invalid/").error,
        "url not allowed on the configured scope: https://example.invalid/");

    auto rid = fetch(url("127.0.0.1", "/outside"));
    ASSERT_EQ(rid.kind, Reply::Kind::Json) << rid.error;
    EXPECT_EQ(call("fetch_send", { { "rid", rid.json } }).error,
        "url not allowed on the configured scope: " + target);
}

TEST_F(HttpPluginTest, CancelledBodyStopsReading)
{
    auto rid = fetch(url("127.0.0.1", "/big"));
    auto head = call("fetch_send", { { "rid", rid.json } });
    ASSERT_EQ(head.kind, Reply::Kind::Json) << head.error;
    EXPECT_EQ(call("fetch_cancel_body", { { "rid", head.json["rid"] } }).kind, Reply::Kind::Json);
    EXPECT_EQ(call("fetch_read_body", { { "rid", head.json["rid"] } }).kind, Reply::Kind::Error);
}

namespace {

// `{A}` becomes the admitted port, `{F}` the forbidden one, `{A+}` the admitted one past 65535.
std::string with_ports(std::string text, int admitted, int forbidden)
{
    for (auto [token, port] :
        { std::pair { "{A+}", admitted + 65536 }, { "{A}", admitted }, { "{F}", forbidden } }) {
        for (auto at = text.find(token); at != std::string::npos; at = text.find(token))
            text.replace(at, std::string_view(token).size(), std::to_string(port));
    }
    return text;
}

struct UrlCase {
    char const* url;
    char const* fetched; // the request target the admitted server receives; null when refused
};

// Forms that other URL readers take for another host or port than the web view does.
constexpr UrlCase kTrickyUrls[] = {
    { R"(http://127.0.0.1:{A}\@localhost:{F}/x)", "/@localhost:{F}/x" },
    { R"(http://127.0.0.1:{A}\@127.0.0.1:{F}/x)", "/@127.0.0.1:{F}/x" },
    { "http://localhost:{F}@127.0.0.1:{A}/x", "/x" },
    { "http://localhost:{F}\t@127.0.0.1:{A}/x", "/x" },
    { "ht\ntp://127.0.0.1:{A}/x", "/x" },
    { "http://127.0.0.1:{A}\r\n/a/%2e%2e/%2E%2e/x", "/x" },
    { "http://127%2e0%2e0%2e1:{A}/.%2e/x", "/x" },
    { "http://2130706433:{A}/x", "/x" },
    { "http://0x7f.1:{A}/x", "/x" },
    { "http://0177.0.0.1:0{A}/x", "/x" },
    { R"(http:\\127.0.0.1:{A}\x)", "/x" },
    { "http://127.0.0.1:{A}@localhost:{F}/x", nullptr },
    { "http://127.0.0.1:{A};@localhost:{F}/x", nullptr },
    { "http://127.0.0.1:{A}\n@localhost:{F}/x", nullptr },
    { "http://127.0.0.1:{A}%2f@localhost:{F}/x", nullptr },
    { "http://local\thost:{F}/x", nullptr },
    { "http://127.0.0.1:{F}#@127.0.0.1:{A}/", nullptr },
    { "http://127.0.0.1:{F}?@127.0.0.1:{A}/", nullptr },
    { "http://2130706433:{F}/x", nullptr },
    { "http://[::ffff:127.0.0.1]:{F}/x", nullptr },
    { "http://[::1%25lo]:{A}/x", nullptr },
    { "http://127.0.0.1%00:{A}/x", nullptr },
    { "http://127.0.0.1:{A+}/x", nullptr },
};

// Location headers, read against http://127.0.0.1:{A}/hop/<n>.
constexpr UrlCase kTrickyLocations[] = {
    { R"(http://127.0.0.1:{A}\@localhost:{F}/x)", "/@localhost:{F}/x" },
    { "../x", "/x" },
    { "http:x", "/hop/x" },
    { "//localhost:{F}/x", nullptr },
    { R"(/\localhost:{F}/x)", nullptr },
    { R"(\\localhost:{F}/x)", nullptr },
    { R"(http:\\localhost:{F}/x)", nullptr },
    { "http://127.0.0.1:{A}@localhost:{F}/x", nullptr },
    { "http://0x7f.1:{F}/x", nullptr },
};

}

TEST_F(HttpPluginTest, FetchesOnlyTheUrlAsTheScopeReadIt)
{
    Tripwire forbidden;
    admit_only_this_port();
    auto fill = [&](char const* text) { return with_ports(text, m_port, forbidden.port()); };
    auto expect_fetched = [&](Reply const& rid, char const* fetched) {
        ASSERT_EQ(rid.kind, Reply::Kind::Json) << rid.error;
        auto head = call("fetch_send", { { "rid", rid.json } });
        if (!fetched) {
            EXPECT_TRUE(head.error.starts_with("url not allowed on the configured scope: ")) << head.error;
            return;
        }
        ASSERT_EQ(head.kind, Reply::Kind::Json) << head.error;
        EXPECT_EQ(head.json["status"], 200);
        EXPECT_EQ(take_targets(), std::vector<std::string> { fill(fetched) });
    };

    for (auto const& row : kTrickyUrls) {
        auto url = fill(row.url);
        SCOPED_TRACE(url);
        auto rid = fetch(url);
        if (row.fetched)
            expect_fetched(rid, row.fetched);
        else
            EXPECT_EQ(rid.error, "url not allowed on the configured scope: " + url);
    }
    for (std::size_t n = 0; n < std::size(kTrickyLocations); ++n) {
        m_locations.push_back(fill(kTrickyLocations[n].url));
        SCOPED_TRACE(m_locations.back());
        expect_fetched(fetch(url("127.0.0.1", "/hop/" + std::to_string(n))), kTrickyLocations[n].fetched);
    }
    EXPECT_EQ(forbidden.connections(), 0);
}

TEST_F(HttpPluginTest, RefusesHeadersThatWouldBreakTheRequestHead)
{
    Tripwire printer;
    auto target = "http://127.0.0.1:" + std::to_string(printer.port()) + "/x";
    using namespace std::string_literals;
    struct Case {
        std::string name, value, error;
    };
    Case const cases[] = {
        { "X-A", "a\r\nX-Injected: 1", "Invalid value for header X-A" },
        { "X-A", "a\nb", "Invalid value for header X-A" },
        { "X-A", "a\rb", "Invalid value for header X-A" },
        { "X-A", "a\0b"s, "Invalid value for header X-A" },
        { "X-A", "a\x01", "Invalid value for header X-A" },
        { "X-A\r\nX-Injected", "1", "Invalid header name: X-A\r\nX-Injected" },
        { "X-A:", "1", "Invalid header name: X-A:" },
        { "Bad Name", "1", "Invalid header name: Bad Name" },
        { "X-A\0"s, "1", "Invalid header name: X-A\0"s },
        { "", "1", "Invalid header name: " },
    };
    auto refuse = [&](Reply const& rid, std::string const& error) {
        EXPECT_EQ(rid.error, error);
        if (rid.kind == Reply::Kind::Json)
            call("fetch_send", { { "rid", rid.json } });
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.error);
        refuse(fetch(target,
                   Json::array({ Json::array({ "X-Ok", "1" }), Json::array({ row.name, row.value }) })),
            row.error);
    }
    refuse(fetch(target, Json::array(), "GET /x HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET"),
        "Invalid method: GET /x HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET");
    for (auto data : { Json::array({ 1, 256 }), Json::array({ -1 }), Json::array({ 1.5 }), Json("abc") }) {
        SCOPED_TRACE(data.dump());
        refuse(call("fetch",
                   { { "clientConfig", { { "method", "POST" }, { "url", target }, { "data", data } } } }),
            "invalid args `clientConfig` for command `plugin:http|fetch`: `data` must be an array of byte "
            "values from 0 to 255");
    }
    EXPECT_EQ(printer.connections(), 0);

    auto rid
        = fetch(url("127.0.0.1", "/seen"), Json::array({ Json::array({ "X-Tab", "a\tb caf\xc3\xa9" }) }));
    ASSERT_EQ(rid.kind, Reply::Kind::Json) << rid.error;
    ASSERT_EQ(call("fetch_send", { { "rid", rid.json } }).kind, Reply::Kind::Json);
    std::scoped_lock guard(m_lock);
    auto seen = m_headers.find("X-Tab");
    ASSERT_NE(seen, m_headers.end());
    EXPECT_EQ(seen->second, "a\tb caf\xc3\xa9");
}
