#include "src/printer_http/frame.hpp"
#include "src/printer_http/lanes.hpp"
#include "src/printer_http/registry.hpp"
#include "src/printer_http/request.hpp"
#include "src/printer_http/scope.hpp"
#include "src/printer_http/semaphore.hpp"

#include "testing/peers/runtime.hpp"
#include "testing/support/eventually.hpp"

#include <gtest/gtest.h>

using namespace kelvora::printer_http;

namespace {

struct ScopeCase {
    char const* url;
    bool in_scope;
    bool trusted;
};

// Every range boundary, the other IPv4 notations, userinfo, IPv6 and
// link-local (trusted for transfers only).
constexpr ScopeCase kScopeCases[] = {
    { "http://192.168.1.50:7125/server/info", true, true },
    { "https://192.168.1.50/", false, false },
    { "http://printer.local/", false, false },
    { "http://9.255.255.255/", false, false },
    { "http://10.0.0.0/", true, true },
    { "http://10.255.255.255/", true, true },
    { "http://11.0.0.0/", false, false },
    { "http://126.255.255.255/", false, false },
    { "http://127.0.0.1/", true, true },
    { "http://127.255.255.255/", true, true },
    { "http://128.0.0.0/", false, false },
    { "http://172.15.255.255/", false, false },
    { "http://172.16.0.1/", true, true },
    { "http://172.31.255.255/", true, true },
    { "http://172.32.0.1/", false, false },
    { "http://192.167.255.255/", false, false },
    { "http://192.168.0.0/", true, true },
    { "http://192.169.0.0/", false, false },
    { "http://100.63.255.255/", false, false },
    { "http://100.64.0.1/", true, true },
    { "http://100.127.0.1/", true, true },
    { "http://100.128.0.0/", false, false },
    { "http://169.254.1.1/", false, true },
    { "http://169.253.255.255/", false, false },
    { "http://169.255.0.0/", false, false },
    { "http://0xC0.0xA8.1.1/", true, true },
    { "http://0xc0a80101/", true, true },
    { "http://3232235777/", true, true },
    { "http://10.1/", true, true },
    { "http://127.1:7125/", true, true },
    { "http://0177.0.0.1/", true, true },
    { "http://user:pass@10.0.0.5/", true, true },
    { "http://8.8.8.8@10.0.0.5/", true, true },
    { "http://10.0.0.5@8.8.8.8/", false, false },
    { "http://[::1]:7125/", false, true },
    { "http://[::ffff:10.0.0.5]/", false, false },
    { "http://0.0.0.0/", false, false },
    { "http://localhost/", false, false },
    { "https://hub.kelvora.tech/api/files", false, true },
    { "https://HUB.Kelvora.tech:8443/", false, true },
    { "http://hub.kelvora.tech/", false, false },
    { "https://hub.kelvora.tech.evil.example/", false, false },
    { "ftp://10.0.0.5/", false, false },
};

}

TEST(Scope, ChecksEveryRangeBoundary)
{
    for (auto const& row : kScopeCases) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(scope::parse(row.url).has_value(), row.in_scope);
        EXPECT_EQ(validate_printer_url(row.url, "hub.kelvora.tech").has_value(), row.trusted);
    }
}

TEST(Scope, ErrorTextsNameTheUrl)
{
    EXPECT_EQ(scope::parse("http://203.0.113.5").error(),
        "Blocked: http://203.0.113.5/ is outside the printer network");
    EXPECT_EQ(validate_printer_url("http://203.0.113.5", "hub.kelvora.tech").error(),
        "Blocked: http://203.0.113.5 is not a trusted printer endpoint");
    EXPECT_TRUE(scope::parse("not a url").error().starts_with("Invalid URL: "));
    EXPECT_TRUE(scope::parse("http://1.2.3.4.5/").error().starts_with("Invalid URL: "));
    EXPECT_TRUE(
        validate_printer_url("kelvora:opaque", "hub.kelvora.tech").error() == "Invalid URL: missing host");
}

TEST(Lanes, OnlyPostsThatActOnThePrinterAreCommands)
{
    struct Case {
        char const* method;
        char const* url;
        Lane lane;
    };
    constexpr Case kCases[] = {
        { "POST", "http://10.0.0.5:7125/printer/emergency_stop", Lane::Command },
        { "POST", "http://10.0.0.5:7125/printer/print/pause", Lane::Command },
        { "POST", "http://10.0.0.5/printer/print/start?filename=a.gcode", Lane::Command },
        { "POST", "http://10.0.0.5/printer/gcode/script?script=G28", Lane::Command },
        { "POST", "http://10.0.0.5/server/files/upload", Lane::Command },
        { "POST", "http://10.0.0.5/printer/print/../print/cancel", Lane::Command },
        { "GET", "http://10.0.0.5/printer/print/pause", Lane::Bulk },
        { "post", "http://10.0.0.5/printer/print/pause", Lane::Bulk },
        { "POST", "http://10.0.0.5/printer/print/pause/", Lane::Bulk },
        { "POST", "http://10.0.0.5/printer/print", Lane::Bulk },
        { "POST", "http://10.0.0.5/server/files/move", Lane::Bulk },
        { "GET", "http://10.0.0.5/server/files/metadata?filename=a.gcode", Lane::Bulk },
        { "GET", "http://10.0.0.5/server/files/gcodes/.thumbs/a.png", Lane::Bulk },
    };
    auto name = [](Lane lane) { return lane == Lane::Command ? "command" : "bulk"; };
    for (auto const& row : kCases) {
        SCOPED_TRACE(std::string(row.method) + " " + row.url);
        EXPECT_STREQ(name(lane_of(row.method, scope::parse(row.url).value())), name(row.lane));
    }
}

TEST(RequestBuild, AppliesTheHeaderPolicy)
{
    auto url = scope::parse("http://10.0.0.5/x").value();
    FetchMeta meta { "id", "GET", url.href(),
        { { "Cookie", "a=1" }, { "Host", "evil" }, { "Sec-Fetch-Mode", "cors" },
            { "Proxy-Authorization", "x" }, { "Origin", "http://page" }, { "X-Sec-Token", "t" },
            { "Accept-Encoding", "gzip" }, { "Range", "bytes=0-99" }, { "X-Tab", "a\tb" },
            { "X-Api-Key", "k" }, { "X-Multi", "1" }, { "x-multi", "2" } } };
    auto built = request::build(meta, url, "", std::string("kelvora://localhost"));
    ASSERT_TRUE(built.has_value()) << built.error();
    framework::net::Headers expected { { "x-sec-token", "t" }, { "range", "bytes=0-99" }, { "x-tab", "a\tb" },
        { "x-api-key", "k" }, { "x-multi", "1" }, { "x-multi", "2" }, { "accept-encoding", "identity" },
        { "origin", "kelvora://localhost" } };
    EXPECT_EQ(built->headers, expected);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(built->body));
}

TEST(RequestBuild, EmptyBodiesAndBadInput)
{
    auto url = scope::parse("http://10.0.0.5/").value();
    auto post = request::build({ "i", "POST", "", {} }, url, "", std::nullopt).value();
    EXPECT_EQ(post.headers, (framework::net::Headers { { "content-length", "0" } }));
    auto del = request::build({ "i", "DELETE", "", {} }, url, "", std::nullopt).value();
    EXPECT_TRUE(del.headers.empty());
    auto with_body = request::build({ "i", "PUT", "", {} }, url, "abc", std::nullopt).value();
    EXPECT_TRUE(with_body.headers.empty());
    EXPECT_EQ(*std::get<std::shared_ptr<std::string const>>(with_body.body), "abc");

    EXPECT_EQ(request::build({ "i", "GET", "", { { "X-Foo", "a\nb" } } }, url, "", std::nullopt).error(),
        "Invalid value for header x-foo");
    EXPECT_EQ(request::build({ "i", "GET", "", { { "Bad Name", "v" } } }, url, "", std::nullopt).error(),
        "Invalid header name: Bad Name");
    EXPECT_EQ(request::build({ "i", "GE T", "", {} }, url, "", std::nullopt).error(), "Invalid method: GE T");
    EXPECT_EQ(request::build({ "i", "GET", "", {} }, url, "", std::string("a\rb")).error(),
        "Invalid webview origin: a\rb");
    EXPECT_TRUE(
        request::build({ "i", "get", "", { { "X", "caf\xc3\xa9" } } }, url, "", std::nullopt).has_value());
}

TEST(RequestBuild, WebviewOrigin)
{
    EXPECT_EQ(request::webview_origin("kelvora://localhost/printer/1"), "kelvora://localhost");
    EXPECT_EQ(request::webview_origin("http://127.0.0.1:5173/index.html"), "http://127.0.0.1:5173");
    EXPECT_EQ(request::webview_origin("https://hub.kelvora.tech:443/x"), "https://hub.kelvora.tech");
    EXPECT_EQ(request::webview_origin("about:blank"), "null");
}

TEST(Frame, DecodingErrors)
{
    using namespace std::string_literals;
    using namespace std::string_view_literals;
    EXPECT_EQ(frame::decode("\0\0\0"sv).error(), "Malformed frame: no length prefix");
    EXPECT_TRUE(
        frame::decode("\0\0\0\0"sv).error().starts_with("Malformed frame: [json.exception.parse_error"));
    EXPECT_EQ(frame::decode("\0\0\0\x09{}"sv).error(), "Malformed frame: metadata runs past the frame");
    auto spaced_frame = "\0\0\0\x04{}  body"s;
    auto spaced = frame::decode(spaced_frame).value();
    EXPECT_EQ(spaced.body, "body");
    EXPECT_TRUE(frame::decode("\0\0\0\x04{} x"sv).error().starts_with("Malformed frame: "));
    EXPECT_EQ(frame::decode("\0\0\0\x02{}"sv).value().body, "");
    auto encoded = frame::encode(nlohmann::ordered_json::object(), "").value();
    EXPECT_EQ(encoded, "\0\0\0\x02{}"s);
    auto round_frame = frame::encode({ { "b", 1 }, { "a", "\xff" } }, "raw\0"s).value();
    auto round = frame::decode(round_frame).value();
    EXPECT_EQ(round.head["b"], 1);
    EXPECT_EQ(round.body, "raw\0"s);
}

TEST(Frame, HeadNestedTooDeepIsRefused)
{
    auto framed = [](std::string const& head) {
        auto length = static_cast<std::uint32_t>(head.size());
        std::string out { static_cast<char>(length >> 24), static_cast<char>(length >> 16),
            static_cast<char>(length >> 8), static_cast<char>(length) };
        return out + head + "body";
    };
    auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    auto deepest = framed(nested(256));
    EXPECT_EQ(frame::decode(deepest).value().body, "body");
    for (std::size_t levels : { 257, 400'000 }) {
        auto too_deep = framed(nested(levels));
        EXPECT_EQ(frame::decode(too_deep).error(), "Malformed frame: JSON nested deeper than 256 levels")
            << levels;
    }
}

TEST(Frame, RawBytes)
{
    using nlohmann::json;
    EXPECT_EQ(frame::raw_bytes(std::string("ab")).value(), "ab");
    EXPECT_EQ(frame::raw_bytes(json::parse("[0, 255]")).value(), std::string("\0\xff", 2));
    EXPECT_EQ(frame::raw_bytes(json::parse("[]")).value(), "");
    for (auto bad : { "[256]", "[-1]", "[1.5]", "[1e2]", "[\"a\"]", "[null]", "[[1]]" })
        EXPECT_EQ(frame::raw_bytes(json::parse(bad)).error(), "Expected raw bytes, got a non-byte JSON array")
            << bad;
    for (auto bad : { "{}", "\"ab\"", "1", "true", "null" })
        EXPECT_EQ(frame::raw_bytes(json::parse(bad)).error(), "Expected raw bytes, got JSON") << bad;
}

namespace {

struct FakeClock {
    Clock::time_point now { Clock::time_point() + std::chrono::hours(1) };
};

}

TEST(Registry, Lifecycle)
{
    FakeClock clock;
    Registry<int> registry([&] { return clock.now; });

    {
        auto first = registry.begin("a");
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(registry.begin("a").error(), "Request a is already in flight");
        EXPECT_FALSE(registry.get("a").has_value()); // pending
    }
    EXPECT_TRUE(registry.begin("a").has_value()); // the unkept ticket freed it

    // A cancel before begin leaves a tombstone that fails one begin.
    registry.cancel_at("b", clock.now);
    EXPECT_FALSE(registry.get("b").has_value());
    EXPECT_EQ(registry.begin("b").error(), "Request aborted");
    EXPECT_TRUE(registry.begin("b").has_value());

    // Tombstones live 60 s (strictly), swept by any begin.
    registry.cancel_at("c", clock.now);
    clock.now += std::chrono::seconds(60);
    (void)registry.begin("other");
    EXPECT_EQ(registry.begin("c").error(), "Request aborted");
    registry.cancel_at("d", clock.now);
    clock.now += std::chrono::seconds(61);
    (void)registry.begin("other2");
    EXPECT_TRUE(registry.begin("d").has_value());

    // keep after cancel fails and the value is dropped at once.
    auto ticket = registry.begin("e").value();
    registry.cancel("e");
    EXPECT_TRUE(ticket.token().cancelled());
    auto value = std::make_shared<int>(5);
    std::weak_ptr<int> watch = value;
    EXPECT_EQ(ticket.keep(std::move(value)).error(), "Request aborted");
    EXPECT_TRUE(watch.expired());
}

TEST(Registry, IdleSweepSparesEntriesInUse)
{
    FakeClock clock;
    Registry<int> registry([&] { return clock.now; });
    auto live = registry.begin("live").value();
    ASSERT_TRUE(live.keep(std::make_shared<int>(1)).has_value());
    auto busy = registry.begin("busy").value();
    ASSERT_TRUE(busy.keep(std::make_shared<int>(2)).has_value());
    auto busy_handle = registry.get("busy");
    auto live_token = registry.get("live")->token;

    clock.now += std::chrono::seconds(300);
    (void)registry.begin("x");
    EXPECT_TRUE(registry.get("live").has_value()); // exactly 300 s idle is kept

    clock.now += std::chrono::seconds(301);
    (void)registry.begin("y");
    EXPECT_FALSE(registry.get("live").has_value());
    EXPECT_TRUE(live_token.cancelled());
    EXPECT_TRUE(registry.get("busy").has_value()); // a command holds it

    registry.finish("busy");
    EXPECT_FALSE(registry.get("busy").has_value());
    EXPECT_EQ(*busy_handle->value, 2); // the value outlives its entry while used
}

TEST(Semaphore, ServesWaitersInArrivalOrderAndCancelledOnesLeave)
{
    kelvora::testing::Runtime runtime(2);
    auto semaphore = std::make_shared<Semaphore>(1);
    auto first = runtime.run([](std::shared_ptr<Semaphore> s) -> boost::asio::awaitable<Permit> {
        co_return co_await s->async_acquire(boost::asio::use_awaitable);
    }(semaphore));
    ASSERT_TRUE(first);

    std::mutex lock;
    std::vector<int> served;
    CancelToken give_up;
    auto waiter
        = [&](int number, CancelToken token) -> boost::asio::awaitable<std::expected<bool, std::string>> {
        auto acquire
            = [](std::shared_ptr<Semaphore> s) -> boost::asio::awaitable<std::expected<Permit, std::string>> {
            co_return co_await s->async_acquire(boost::asio::use_awaitable);
        };
        auto acquiring = acquire(semaphore);
        auto permit = co_await aborted_unless_cancelled(token, std::move(acquiring));
        if (!permit)
            co_return std::unexpected(permit.error());
        std::scoped_lock guard(lock);
        served.push_back(number);
        co_return true;
    };
    std::vector<std::future<std::expected<bool, std::string>>> waiting;
    for (int number : { 1, 2, 3 }) {
        waiting.push_back(runtime.spawn(waiter(number, number == 2 ? give_up : CancelToken())));
        // Queue them in this order.
        kelvora::testing::eventually([&] { return semaphore->waiting() >= static_cast<std::size_t>(number); },
            std::chrono::seconds(30));
        ASSERT_EQ(semaphore->waiting(), static_cast<std::size_t>(number));
    }
    give_up.cancel();
    EXPECT_EQ(waiting[1].get().error(), "Request aborted");
    first.release();
    EXPECT_TRUE(waiting[0].get().has_value());
    EXPECT_TRUE(waiting[2].get().has_value());
    EXPECT_EQ(served, (std::vector<int> { 1, 3 }));
}
