/*
 * Runs the download and save coroutines against a local HTTP server, with a fake dialog whose
 * answer is set beforehand and a recorder for progress events. The server offers a plain body, one
 * of unknown length, one that breaks off and a redirect. A typical test runs a coroutine to its
 * end on the runtime, then compares its answer, the target in a temporary folder, the recorded
 * events and what the server saw. Checks that something did not happen (no request, no dialog, no
 * leftover file) pin down the order of steps inside the coroutines.
 */
#include "src/file_download/file_download.hpp"

#include "testing/peers/http_server.hpp"
#include "testing/peers/runtime.hpp"
#include "testing/peers/save_dialog.hpp"
#include "testing/peers/tripwire.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

using namespace kelvora::file_download;
using kelvora::testing::HttpServer;
using kelvora::testing::Runtime;
using kelvora::testing::Tripwire;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using FakeDialog = kelvora::testing::FakeSaveDialog;

// Collects each payload as (id, done, total). The emitter captures `this`, so an Events must
// outlive the downloads that use it. The lock matters when two downloads emit at once; the tests
// read `list` without it, after their downloads have ended.
struct Events {
    std::mutex lock;
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> list;
    EmitProgress emitter()
    {
        return [this](nlohmann::ordered_json const& payload) -> std::expected<void, std::string> {
            std::scoped_lock guard(lock);
            // The 14 characters are the opening brace, the quoted key and the colon, so this holds
            // only while `downloadId` is the first key. The ordered JSON type keeps insertion
            // order, which makes that checkable.
            EXPECT_EQ(payload.dump().substr(0, 14), "{\"downloadId\":");
            list.emplace_back(payload["downloadId"], payload["done"], payload["total"]);
            return {};
        };
    }
};

std::string read_file(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class Download : public ::testing::Test {
protected:
    void SetUp() override
    {
        // `mkdtemp` overwrites the X's in place, so the pattern has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/kelvora-download-XXXXXX";
        root = ::mkdtemp(pattern);
        target = root / "saved.bin";
        dialog.answer = std::optional(target);
        auto& s = server.server;
        s.Get("/file", [this](auto const& req, auto& res) {
            // Handlers run on the server's side, not in the test body, so the counter is atomic.
            // The two header strings are plain and are read only after the download has returned.
            ++hits;
            authorization = req.get_header_value("Authorization");
            api_key = req.get_header_value("X-Api-Key");
            res.set_content(std::string(1000, 'f'), "application/octet-stream");
        });
        s.Get("/open-ended", [](auto const&, auto& res) {
            // A chunked answer carries no Content-Length, so the client cannot know the total
            // until the body ends.
            res.set_chunked_content_provider(
                "application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
                    // Chunks go out at offsets 0 to 5 * 65536; the call at 6 * 65536 ends the
                    // body, which makes 393216 bytes.
                    if (offset >= 6 * 65536) {
                        sink.done();
                        return true;
                    }
                    // Six pauses stretch the body to at least 600 ms. The timed-progress test and
                    // the 300 ms look at the target during two parallel downloads both depend on
                    // that.
                    std::this_thread::sleep_for(100ms);
                    return sink.write(std::string(65536, 'o').data(), 65536);
                });
        });
        s.Get("/broken", [](auto const&, auto& res) {
            res.set_content_provider(100000, "application/octet-stream",
                [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // The header promises 100000 bytes, but the second call, at offset 50000,
                    // gives up, so the client sees the body end early.
                    if (offset > 0)
                        return false;
                    return sink.write(std::string(50000, 'b').data(), 50000);
                });
        });
        // Redirects with status 302. Tests expect that status as an error, although `/file` itself
        // would succeed.
        s.Get("/moved", [](auto const&, auto& res) { res.set_redirect("/file"); });
        server.start();
    }
    void TearDown() override { fs::remove_all(root); }

    std::expected<std::optional<std::string>, std::string> download(
        std::string path, std::optional<std::string> token = {}, std::optional<std::string> key = {})
    {
        // The suggested name has a folder part on purpose: the dialog should be offered only
        // `part.gcode`.
        return runtime.run(download_to_file(dialog, events.emitter(),
            { server.url(path), "reports/part.gcode", "d1", std::move(token), std::move(key) },
            "hub.kelvora.tech"));
    }

    Runtime runtime;
    HttpServer server;
    FakeDialog dialog;
    Events events;
    fs::path root, target;
    std::atomic<int> hits { 0 };
    std::string authorization, api_key;
};

}

TEST_F(Download, WritesTheFileWithFirstAndFinalEvents)
{
    auto saved = download("/file", "tok", "key");
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(*saved, target.string());
    EXPECT_EQ(read_file(target), std::string(1000, 'f'));
    EXPECT_EQ(dialog.asked, std::vector<std::string> { "part.gcode" });
    EXPECT_EQ(authorization, "Bearer tok");
    EXPECT_EQ(api_key, "key");
    using Event = std::tuple<std::string, std::uint64_t, std::uint64_t>;
    // A known length gives the total from the first event on, before any of the body is counted.
    EXPECT_EQ(events.list, (std::vector<Event> { { "d1", 0, 1000 }, { "d1", 1000, 1000 } }));
}

TEST_F(Download, UnknownLengthReportsTimedProgress)
{
    ASSERT_TRUE(download("/open-ended").has_value());
    EXPECT_EQ(fs::file_size(target), 6u * 65536);
    // At least three: the opening event, one or more timed ones and the closing one.
    ASSERT_GE(events.list.size(), 3u);
    EXPECT_EQ(events.list.front(), std::make_tuple(std::string("d1"), 0ull, 0ull));
    EXPECT_EQ(std::get<2>(events.list[1]), 0u); // timed events while the length is unknown
    // Once the body has ended, the received count also serves as the total, so the last event
    // reads as complete.
    EXPECT_EQ(events.list.back(), std::make_tuple(std::string("d1"), 6ull * 65536, 6ull * 65536));
}

TEST_F(Download, CancelledDialogAnswersNullAndSendsNothing)
{
    // The outer optional is filled and the inner one is empty, which means cancelled and not
    // failed.
    dialog.answer = std::optional<fs::path> {};
    auto saved = download("/file");
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(saved->has_value());
    // No hit on the server shows that the dialog is settled before the request is sent.
    EXPECT_EQ(hits.load(), 0);
    EXPECT_TRUE(events.list.empty());
}

TEST_F(Download, FailuresLeaveNoFile)
{
    auto broken = download("/broken");
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().starts_with("Download interrupted: ")) << broken.error();
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(events.list.size(), 1u); // the first event only

    EXPECT_EQ(download("/moved").error(), "HTTP 302");
    EXPECT_FALSE(fs::exists(target));

    // The parent folder does not exist, and the download must report that instead of creating it.
    dialog.answer = std::optional(root / "missing" / "x.bin");
    EXPECT_EQ(download("/file").error(),
        "Cannot write " + (root / "missing" / "x.bin").string() + ": No such file or directory (os error 2)");

    // Earlier downloads in this test have filled the list. Cleared, it can show that a blocked URL
    // is refused before the user is asked anything.
    dialog.asked.clear();
    auto outside = runtime.run(download_to_file(
        dialog, events.emitter(), { "http://203.0.113.5/f", "f", "d2", {}, {} }, "hub.kelvora.tech"));
    EXPECT_EQ(outside.error(), "Blocked: http://203.0.113.5/f is not a trusted printer endpoint");
    EXPECT_TRUE(dialog.asked.empty());

    // Nothing is expected to listen on port 1, so the connection fails. The dialog still answers
    // the unwritable path, yet the error is not `Cannot write`: the request comes before the file
    // is opened.
    auto refused = runtime.run(download_to_file(
        dialog, events.emitter(), { "http://127.0.0.1:1/f", "f", "d3", {}, {} }, "hub.kelvora.tech"));
    EXPECT_TRUE(refused.error().starts_with("Download failed: ")) << refused.error();
}

TEST_F(Download, FailuresKeepTheFileBeingReplaced)
{
    // The temporary stream closes at the end of the statement, so the old content is on disk
    // before the download starts.
    std::ofstream(target) << "old content";
    // Lists all names in the folder, so a partial file left under another name would show up too.
    auto entries = [&] {
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(root))
            names.push_back(entry.path().filename().string());
        return names;
    };
    // Breaks off mid-body (shorter than its Content-Length), then a status failure.
    EXPECT_TRUE(download("/broken").error().starts_with("Download interrupted: "));
    EXPECT_EQ(download("/moved").error(), "HTTP 302");
    EXPECT_EQ(read_file(target), "old content");
    EXPECT_EQ(entries(), std::vector<std::string> { "saved.bin" });

    // A folder in the way fails at the final rename and leaves nothing behind.
    fs::create_directory(root / "folder");
    dialog.answer = std::optional(root / "folder");
    auto onto_folder = runtime.run(save_bytes_to_file(dialog, std::string("bytes"), {}));
    EXPECT_EQ(
        onto_folder.error(), "Cannot write " + (root / "folder").string() + ": Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_empty(root / "folder"));
    EXPECT_EQ(entries().size(), 2u);

    // Two downloads into one target at once: while they run the target is untouched;
    // both complete and one whole body remains.
    dialog.answer = std::optional(target);
    auto first = runtime.spawn(download_to_file(
        dialog, events.emitter(), { server.url("/open-ended"), "a", "d1", {}, {} }, "hub.kelvora.tech"));
    auto second = runtime.spawn(download_to_file(
        dialog, events.emitter(), { server.url("/open-ended"), "a", "d2", {}, {} }, "hub.kelvora.tech"));
    // Neither body can be complete yet, since each needs at least 600 ms.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(read_file(target), "old content");
    ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(first.get().value(), target.string());
    EXPECT_EQ(second.get().value(), target.string());
    EXPECT_EQ(read_file(target), std::string(6 * 65536, 'o'));
    // The target and the folder from the step above; neither download left a working file.
    EXPECT_EQ(entries().size(), 2u);
}

TEST_F(Download, CredentialsThatWouldBreakTheRequestHeadAreRefused)
{
    using namespace std::string_literals;
    // Counts connections, so the zero at the end proves that bad credentials are caught before the
    // client even connects.
    Tripwire printer;
    auto url = "http://127.0.0.1:" + std::to_string(printer.port()) + "/f";
    struct Case {
        std::optional<std::string> token, key;
        char const* error;
    };
    // Line breaks could start a new header line. The NUL case needs the `s` suffix, because a
    // plain literal would be cut at the NUL and become a valid `t`.
    Case const cases[] = {
        { "t\r\nX-Injected: 1", std::nullopt, "Invalid value for header authorization" },
        { "t\0"s, "k", "Invalid value for header authorization" },
        { std::nullopt, "k\nX-Injected: 1", "Invalid value for header x-api-key" },
    };
    for (auto const& row : cases) {
        auto saved = runtime.run(download_to_file(
            dialog, events.emitter(), { url, "f", "d", row.token, row.key }, "hub.kelvora.tech"));
        // Success maps to an empty string, which matches no row, so an accepted credential fails
        // the test without reading a missing error.
        EXPECT_EQ(saved ? std::string() : saved.error(), row.error);
    }
    EXPECT_TRUE(dialog.asked.empty());
    EXPECT_EQ(printer.connections(), 0);
}

TEST_F(Download, SaveBytesAsksWithTheHeaderName)
{
    // With no value the header is left out entirely, which differs from sending an empty one.
    auto save = [&](std::optional<std::string> header) {
        framework::net::Headers headers;
        if (header)
            headers.emplace_back("Save-File-Name", *header);
        return runtime.run(save_bytes_to_file(dialog, std::string("pdf bytes"), headers));
    };
    // Decoding comes before the last component is taken: `reports%2Fjob%201.pdf` becomes
    // `reports/job 1.pdf`, then `job 1.pdf`.
    ASSERT_EQ(save("reports%2Fjob%201.pdf").value(), target.string());
    EXPECT_EQ(read_file(target), "pdf bytes");
    ASSERT_TRUE(save(std::nullopt).has_value());
    // Raw non-ASCII bytes in the header are not used as a name, and `a/..` has no usable last
    // component; both fall back to `download`.
    ASSERT_TRUE(save("caf\xc3\xa9.pdf").has_value());
    ASSERT_TRUE(save("a/..").has_value());
    EXPECT_EQ(dialog.asked, (std::vector<std::string> { "job 1.pdf", "download", "download", "download" }));

    dialog.answer = std::optional<fs::path> {};
    EXPECT_FALSE(save("x.pdf").value().has_value());
    // The dialog still answers cancelled here, so the error shows that a JSON body is rejected
    // before a cancel can turn into a null answer.
    EXPECT_EQ(runtime.run(save_bytes_to_file(dialog, nlohmann::json("text"), {})).error(),
        "Expected raw bytes, got JSON");
}

// Needs no server or dialog, hence no fixture. A path ending in `/` or `..` names no file and gets
// the fallback.
TEST(DefaultFileName, LastComponentOrDownload)
{
    EXPECT_EQ(default_file_name("a/b/report.pdf"), "report.pdf");
    EXPECT_EQ(default_file_name(""), "download");
    EXPECT_EQ(default_file_name("/"), "download");
    EXPECT_EQ(default_file_name("a/.."), "download");
    EXPECT_EQ(default_file_name("report.pdf"), "report.pdf");
}
