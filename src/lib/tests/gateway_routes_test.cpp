/*
 * Sends commands through the real route table to an application that holds a PrinterHttp, and
 * checks the replies as a caller would see them. One test fetches from a local HTTP server and
 * unpacks the framed answer; the other covers argument errors and a round trip of stored
 * credentials.
 */
#include "lib/router.h"

#include <peers/http_server.hpp>
#include <printer_http/frame.hpp>
#include <printer_http/printer_http.hpp>
#include <support/testing/harness.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using framework::Json;
using framework::Reply;
using kelvora::printer_http::PrinterHttp;
namespace frame = kelvora::printer_http::frame;
namespace fs = std::filesystem;

namespace {

class GatewayRoutes : public ::testing::Test {
protected:
    // The commands find their PrinterHttp among the application's managed objects, so it must be
    // registered before the first call. If it cannot be created, value() throws and the test fails
    // here.
    GatewayRoutes()
        : m_app(framework::testing::build({}))
    {
        m_app.handle().manage(std::shared_ptr<PrinterHttp>(PrinterHttp::create("hub.kelvora.tech").value()));
    }

    // Routes one call and waits for its answer, which makes the tests read in order. The body's
    // type selects raw bytes or JSON.
    Reply call(std::string command, framework::Invoke::Body body, framework::Headers headers = {})
    {
        auto future = framework::testing::call(m_app.handle(), [](framework::Invoke& call) { return kelvora::router::route(call); },
            std::move(command), std::move(body), std::nullopt, std::move(headers));
        return framework::testing::answer(future);
    }

    framework::App m_app;
};

}

TEST_F(GatewayRoutes, PrinterFetchAnswersRawFrames)
{
    kelvora::testing::HttpServer server;
    server.server.Get("/server/info", [](auto const&, auto& res) { res.set_content("{\"result\":{}}", "application/octet-stream"); });
    server.start();
    // A request is one frame: a JSON head with the id, method, address and headers, then the body,
    // here empty. The reply uses the same framing with a status in its head.
    auto request = frame::encode({ { "id", "r1" }, { "method", "GET" }, { "url", server.url("/server/info") }, { "headers", Json::array() } }, "").value();
    framework::Headers headers;
    headers.append("Origin", "kelvora://localhost");
    auto reply = call("printer_fetch", framework::Bytes(request.begin(), request.end()), headers);
    ASSERT_EQ(reply.kind, Reply::Kind::Bytes) << reply.error;
    std::string reply_bytes(reply.bytes.begin(), reply.bytes.end());
    auto decoded = frame::decode(reply_bytes).value();
    EXPECT_EQ(decoded.head["status"], 200);
    EXPECT_EQ(decoded.body, "{\"result\":{}}");

    EXPECT_EQ(call("printer_fetch", Json::object()).error, "Expected raw bytes, got JSON");
    // The first fetch has already delivered its whole answer, so nothing is left to read under r1.
    EXPECT_EQ(call("printer_fetch_read", Json { { "id", "r1" } }).error, "Request aborted");
    // Cancelling an id that was never used is no error and answers null.
    auto cancelled = call("printer_fetch_cancel", Json { { "id", "r2" } });
    EXPECT_EQ(cancelled.kind, Reply::Kind::Json);
    EXPECT_TRUE(cancelled.json.is_null());
    server.stop();
}

TEST_F(GatewayRoutes, UploadAndCredentialArguments)
{
    // The upload lacks its size, and the error names both the argument and the field.
    EXPECT_EQ(call("printer_upload_open", Json { { "upload", { { "id", "u" }, { "url", "http://10.0.0.5/" }, { "fileName", "f" } } },
                                              { "progress", "__CHANNEL__:1" } })
                  .error,
        "invalid args `upload` for command `printer_upload_open`: missing field `size`");
    EXPECT_EQ(call("printer_upload_chunk", framework::Bytes { 1 }).error, "printer_upload_chunk needs the Printer-Upload-Id header");
    EXPECT_TRUE(call("printer_upload_cancel", Json { { "id", "u" } }).json.is_null());

    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a literal.
    char pattern[] = "/tmp/kelvora-routes-XXXXXX";
    fs::path root = ::mkdtemp(pattern);
    // Set before the first credential command, so the test works on the temporary folder instead
    // of the user's data.
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    // Points the session bus at a socket that does not exist, which keeps the test away from the
    // desktop's own secret service.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvora-test-bus", 1);
    EXPECT_EQ(call("load_printer_credentials", Json::object()).json, "{}");
    // The payload is a string that happens to hold JSON. It comes back character for character,
    // and before the first save the answer is "{}".
    EXPECT_TRUE(call("save_printer_credentials", Json { { "payload", "{\"p\":1}" } }).json.is_null());
    EXPECT_EQ(call("load_printer_credentials", Json::object()).json, "{\"p\":1}");
    fs::remove_all(root);

    EXPECT_EQ(call("fetch_storage_bytes", Json { { "url", "http://x/" }, { "sha256", "" }, { "maxBytes", 1u } }).error,
        "Storage URL is not https");
}
