/*
 * Drives the printer gateway's commands through the real router and checks the exact replies,
 * refusals included. The fixture builds an app, gives it the gateway and dialog state, and turns
 * each command into a blocking call. Successful transfers run against a local HTTP server, while
 * the refusals are recognised by their error text. The upload commands depend on their order: open
 * names the upload, chunk refers to it by header, and finish completes it by id.
 */
#include "app/router.hpp"

#include "framework/plugins/dialog/dialog.hpp"

#include "libs/common/secret_store/secret_store.hpp"
#include "src/printer_http/frame.hpp"
#include "src/printer_http/printer_http.hpp"
#include "testing/peers/http_server.hpp"
#include "testing/support/harness.hpp"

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
    // The fixture adds these two shared objects to the app itself, before the first command is
    // routed.
    GatewayRoutes()
        : m_app(framework::testing::build({}))
    {
        m_app.handle().manage(std::shared_ptr<PrinterHttp>(PrinterHttp::create("hub.kelvora.tech").value()));
        m_app.handle().manage(std::make_shared<framework::dialog::Dialogs>(m_app.handle()));
    }

    // Waits for the reply, so consecutive calls in a test never overlap. A body of Bytes reaches
    // the router as raw data and a Json body as arguments; several tests below depend on that
    // difference.
    Reply call(std::string command, framework::Invoke::Body body, framework::Headers headers = {})
    {
        auto future = framework::testing::call(
            m_app.handle(), [](framework::Invoke& call) { return kelvora::router::route(call); },
            std::move(command), std::move(body), std::nullopt, std::move(headers));
        return framework::testing::answer(future);
    }

    framework::App m_app;
};

}

TEST_F(GatewayRoutes, PrinterFetchAnswersRawFrames)
{
    kelvora::testing::HttpServer server;
    server.server.Get("/server/info",
        [](auto const&, auto& res) { res.set_content("{\"result\":{}}", "application/octet-stream"); });
    server.start();
    // A frame holds a JSON head and a raw body; this GET has an empty body.
    auto request = frame::encode({ { "id", "r1" }, { "method", "GET" }, { "url", server.url("/server/info") },
                                     { "headers", Json::array() } },
        "")
                       .value();
    framework::Headers headers;
    headers.append("Origin", "kelvora://localhost");
    auto reply = call("printer_fetch", framework::Bytes(request.begin(), request.end()), headers);
    // Stops the test on an error reply, whose bytes could not be decoded as a frame below.
    ASSERT_EQ(reply.kind, Reply::Kind::Bytes) << reply.error;
    std::string answer(reply.bytes.begin(), reply.bytes.end());
    auto decoded = frame::decode(answer).value();
    EXPECT_EQ(decoded.head["status"], 200);
    EXPECT_EQ(decoded.body, "{\"result\":{}}");

    EXPECT_EQ(call("printer_fetch", Json::object()).error, "Expected raw bytes, got JSON");
    // The headers value is 400,000 arrays deep, far beyond the 256 levels that the expected error
    // names. It is written as text because the point is how the decoder treats such input.
    std::string deep = R"({"id":"r3","method":"GET","url":")" + server.url("/server/info") + R"(","headers":)"
        + std::string(400'000, '[') + std::string(400'000, ']') + "}";
    // Builds the frame by hand: the head's length in four bytes, highest first, then the head. The
    // length is a little over 800,000, or 0x0C35 followed by a byte that varies with the server's
    // URL, so the prefix starts 00 0C 35. The top byte can be a fixed zero because the length
    // stays below 16 MiB.
    auto deep_frame = std::string { '\0', static_cast<char>(deep.size() >> 16),
        static_cast<char>(deep.size() >> 8), static_cast<char>(deep.size()) }
        + deep;
    EXPECT_EQ(call("printer_fetch", framework::Bytes(deep_frame.begin(), deep_frame.end()), headers).error,
        "Malformed frame: JSON nested deeper than 256 levels");
    // The fetch r1 was answered in full above, so reading on under its id reports an abort.
    EXPECT_EQ(call("printer_fetch_read", Json { { "id", "r1" } }).error, "Request aborted");
    // No request r2 was ever started; cancelling it still answers null and not an error, so a late
    // cancel does no harm.
    auto cancelled = call("printer_fetch_cancel", Json { { "id", "r2" } });
    EXPECT_EQ(cancelled.kind, Reply::Kind::Json);
    EXPECT_TRUE(cancelled.json.is_null());
    server.stop();
}

TEST_F(GatewayRoutes, UploadAndCredentialArguments)
{
    // The error names both the argument and the field missing inside it.
    EXPECT_EQ(call("printer_upload_open",
                  Json { { "upload", { { "id", "u" }, { "url", "http://10.0.0.5/" }, { "fileName", "f" } } },
                      { "progress", "__CHANNEL__:1" } })
                  .error,
        "invalid args `upload` for command `printer_upload_open`: missing field `size`");
    // The body is raw bytes and has no room for an id, so a chunk without the header cannot be
    // matched to an upload.
    EXPECT_EQ(call("printer_upload_chunk", framework::Bytes { 1 }).error,
        "printer_upload_chunk needs the Printer-Upload-Id header");
    EXPECT_TRUE(call("printer_upload_cancel", Json { { "id", "u" } }).json.is_null());

    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/kelvora-routes-XXXXXX";
    fs::path root = ::mkdtemp(pattern);
    // Must come before the credential commands, so that they look in the temporary folder and not
    // in the user's own data.
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    // No Secret Service: nothing is saved, least of all in the clear.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvora-test-bus", 1);
    // The answer is a JSON string holding the text {}, not an object; the payload travels as text
    // in both directions.
    EXPECT_EQ(call("load_printer_credentials", Json::object()).json, "{}");
    EXPECT_EQ(call("save_printer_credentials", Json { { "payload", "{\"p\":1}" } }).error,
        std::string("Не удалось записать printer-credentials.json: ") + kelvora::secret_store::kNoKeyring);
    EXPECT_EQ(call("load_printer_credentials", Json::object()).json, "{}");
    // The refused save must leave no file at all, which the empty answer above would not show by
    // itself.
    EXPECT_FALSE(fs::exists(root / "tech.kelvora.hub/printers/printer-credentials.json"));
    fs::remove_all(root);

    // The URL is turned down for its scheme.
    EXPECT_EQ(
        call("fetch_storage_bytes", Json { { "url", "http://x/" }, { "sha256", "" }, { "maxBytes", 1u } })
            .error,
        "Storage URL is not https");
}

// Calls whose arguments the handler builds into temporaries: each must answer
// and leave the process whole (the sanitizer build checks the frees).
TEST_F(GatewayRoutes, DownloadAndUploadOutsideTheScopeAnswerWithTheRefusal)
{
    // A public address lies outside the printer scope, and the reply repeats the refused URL.
    auto download = call("download_to_file",
        Json { { "url", "http://8.8.8.8/x" }, { "suggestedName", "a" }, { "downloadId", "d" } });
    EXPECT_EQ(download.error, "Blocked: http://8.8.8.8/x is not a trusted printer endpoint");
    // The page's credential keys reach the request: one that would break its head is refused.
    for (auto [key, header] :
        { std::pair { "authToken", "authorization" }, std::pair { "apiKey", "x-api-key" } }) {
        // The line break in the value would end its header and begin a second one, X-Injected. The
        // error has to name the header that the argument becomes, authToken giving authorization
        // and apiKey giving x-api-key, which also proves that both keys are read.
        auto refused = call("download_to_file",
            Json { { "url", "http://127.0.0.1:1/x" }, { "suggestedName", "a" }, { "downloadId", "d" },
                { key, "t\r\nX-Injected: 1" } });
        EXPECT_EQ(refused.error, std::string("Invalid value for header ") + header) << key;
    }
    // The refusal comes when the upload is opened, before a chunk is sent.
    auto upload = call("printer_upload_open",
        Json { { "upload",
                   { { "id", "u1" }, { "url", "http://8.8.8.8/upload" }, { "fileName", "f.gcode" },
                       { "size", 3u } } },
            { "progress", "__CHANNEL__:1" } });
    EXPECT_EQ(upload.error, "Blocked: http://8.8.8.8/upload is not a trusted printer endpoint");
}

TEST_F(GatewayRoutes, UploadToAPrinterCompletesWithProgress)
{
    kelvora::testing::HttpServer server;
    std::string received;
    // The handler runs on a thread of the server and writes to a local of this test, so the value
    // is compared only after the finish reply has arrived.
    server.server.Post("/server/files/upload", [&](httplib::Request const& req, httplib::Response& res) {
        // The gateway wraps the chunks in a multipart form. Without a part named "file" the string
        // stays empty and the comparison below fails.
        if (req.has_file("file"))
            received = req.get_file_value("file").content;
        res.set_content("{\"result\":\"ok\"}", "application/json");
    });
    server.start();
    // The declared size of 3 matches the three bytes sent below, G, 2 and 8.
    auto opened = call("printer_upload_open",
        Json { { "upload",
                   { { "id", "u2" }, { "url", server.url("/server/files/upload") }, { "fileName", "f.gcode" },
                       { "size", 3u } } },
            { "progress", "__CHANNEL__:7" } });
    ASSERT_EQ(opened.kind, Reply::Kind::Json) << opened.error;
    framework::Headers headers;
    headers.append("Printer-Upload-Id", "u2");
    auto chunk = call("printer_upload_chunk", framework::Bytes { 'G', '2', '8' }, headers);
    ASSERT_EQ(chunk.kind, Reply::Kind::Json) << chunk.error;
    auto finished = call("printer_upload_finish", Json { { "id", "u2" } });
    EXPECT_EQ(finished.kind, Reply::Kind::Json) << finished.error;
    EXPECT_EQ(received, "G28");
    server.stop();
}
