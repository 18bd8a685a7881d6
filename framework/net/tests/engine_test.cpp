/*
 * Drives a real engine against a local HTTP server and judges each exchange by one string, which
 * `head_of` makes from the status or the described failure. One test holds the server's answer
 * back until the total timeout ends the exchange. The other sends heads that must be refused, then
 * one that must pass, and counts what the server saw.
 */
#include "framework/net/http.hpp"

#include "testing/peers/http_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace framework::net;

namespace {

// The status of the answer, or the failure's text.
std::string head_of(std::shared_ptr<Engine> const& engine, Request request, Options const& options = {})
{
    // The handle must live until the answer is in, since dropping it stops the exchange.
    auto transfer = engine->start(std::move(request), options);
    // Shared with the callback, which a cancel may still call after a wait given up here.
    auto promise = std::make_shared<std::promise<HeadResult>>();
    auto future = promise->get_future();
    transfer.on_head([promise](HeadResult head) { promise->set_value(std::move(head)); });
    // The bound turns a callback that never comes into a failed comparison instead of a hanging
    // test run.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        return "no answer";
    auto head = future.get();
    return head ? std::to_string(head->status) : describe(head.error());
}

}

// A server that never answers is given up once the total time has passed.
TEST(Engine, GivesUpOnAnExchangePastItsTimeout)
{
    kelvora::testing::HttpServer server;
    std::promise<void> release;
    // A shared future can be copied into the handler, which must itself be copyable to be stored
    // as a `std::function`; a plain future is move-only.
    auto released = release.get_future().share();
    server.server.Get("/", [released](httplib::Request const&, httplib::Response& response) {
        released.wait();
        response.set_content("late", "text/plain");
    });
    server.start();
    auto engine = Engine::create();
    Options options;
    options.total_timeout = std::chrono::milliseconds(200);
    auto answer = head_of(engine, Request { "GET", server.url("/"), {}, {}, 0 }, options);
    // Comes after the answer is taken: released earlier, the server could reply within the 200 ms.
    // Without it the handler would stay blocked in its wait.
    release.set_value();
    EXPECT_TRUE(answer.starts_with("error sending request: Timeout was reached")) << answer;
}

// Whoever builds a request, a method or a header that would end its line
// early never reaches the wire: the engine refuses the whole request.
TEST(Engine, RefusesHeadsThatWouldBreakTheirLine)
{
    kelvora::testing::HttpServer server;
    // Atomic because the handler runs on the server's side while the test thread reads both.
    std::atomic<int> requests { 0 };
    std::atomic<bool> injected { false };
    server.server.Get(".*", [&](httplib::Request const& request, httplib::Response& response) {
        ++requests;
        injected = injected || request.has_header("X-Injected");
        response.set_content("ok", "text/plain");
    });
    server.start();
    auto engine = Engine::create();
    auto request = [&](std::string method, Headers headers) {
        return Request { std::move(method), server.url("/"), std::move(headers), {}, 0 };
    };

    // The NUL row gives its length, 8 + 1 + 13 = 22, because a string made from the bare literal
    // would end at the NUL and hold a valid value.
    struct Case {
        char const* name;
        std::string method;
        Headers headers;
        std::string answer;
    } const cases[] = {
        { "CR LF in a value", "GET", { { "Authorization", "Bearer t\r\nX-Injected: 1" } },
            "error sending request: Invalid value for header Authorization" },
        { "LF in a value", "GET", { { "Accept", "a" }, { "Authorization", "Bearer t\nX-Injected: 1" } },
            "error sending request: Invalid value for header Authorization" },
        { "CR in a value", "GET", { { "Authorization", "Bearer t\rX-Injected: 1" } },
            "error sending request: Invalid value for header Authorization" },
        { "NUL in a value", "GET", { { "Authorization", std::string("Bearer t\0X-Injected: 1", 22) } },
            "error sending request: Invalid value for header Authorization" },
        { "CR LF in a name", "GET", { { "X-A: v\r\nX-Injected", "1" } },
            "error sending request: Invalid header name: X-A: v\r\nX-Injected" },
        { "CR LF in the method", "GET / HTTP/1.1\r\nX-Injected: 1\r\n", {},
            "error sending request: Invalid method: GET / HTTP/1.1\r\nX-Injected: 1\r\n" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(head_of(engine, request(c.method, c.headers)), c.answer) << c.name;
    EXPECT_EQ(requests, 0);

    // TAB is the control byte a value may hold. This request also shows that the server was
    // reachable, which gives the zero count above its meaning.
    EXPECT_EQ(head_of(engine, request("GET", { { "Authorization", "Bearer t\tu" } })), "200");
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(injected);
}
