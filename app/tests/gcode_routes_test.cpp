/*
 * Checks the G-code commands through the real router: staging a dropped file in pieces, inspecting
 * it, and starting or cancelling an upload. Each test works in a temporary folder that the fixture
 * sets as cache and data home and removes at the end. Staging runs open, chunk, finish, discard,
 * tied together by the id that open returns. The last test leaves many uploads unanswered while it
 * sends other commands, to show that these still get their replies.
 */
#include "app/router.hpp"

#include "libs/common/secret_store/secret_store.hpp"
#include "src/gcode_library/cancel.hpp"
#include "testing/support/harness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sys/stat.h>
#include <utility>
#include <vector>

using framework::Json;
using framework::Reply;
namespace fs = std::filesystem;

namespace {

class GcodeRoutes : public ::testing::Test {
protected:
    GcodeRoutes()
        : m_app(framework::testing::build({}))
    {
        // Both variables have to be set before the first command, so that staged files and
        // credentials land below the test's own folder.
        setenv("XDG_CACHE_HOME", m_cache.c_str(), 1);
        setenv("XDG_DATA_HOME", (m_cache / "data").c_str(), 1);
    }
    // Removing a folder that was never created is no error, so tests that write nothing need no
    // special case.
    ~GcodeRoutes() override { fs::remove_all(m_cache); }

    // Returns without waiting, which lets a test have several commands under way at once; call()
    // is the waiting form.
    std::future<Reply> start(
        std::string command, framework::Invoke::Body body, framework::Headers headers = {})
    {
        return framework::testing::call(
            m_app.handle(), [](framework::Invoke& call) { return kelvora::router::route(call); },
            std::move(command), std::move(body), std::nullopt, std::move(headers));
    }
    Reply call(std::string command, framework::Invoke::Body body, framework::Headers headers = {})
    {
        auto future = start(std::move(command), std::move(body), std::move(headers));
        return framework::testing::answer(future);
    }

    // The process id keeps test processes that run at the same time out of each other's folders.
    fs::path m_cache = fs::temp_directory_path() / ("kelvora-gcode-routes-" + std::to_string(getpid()));
    framework::App m_app;
};

}

TEST_F(GcodeRoutes, StageInspectAndDiscardThroughTheRouter)
{
    // The name carries a folder on purpose: only its last part, part.gcode, may appear in the
    // staged path checked below. The declared size is one byte more than the first chunk holds.
    auto opened = call("stage_gcode_open", Json { { "fileName", "dir/part.gcode" }, { "size", 31u } });
    ASSERT_EQ(opened.kind, Reply::Kind::Json) << opened.error;
    auto id = opened.json.get<std::string>();
    // 26 bytes in the comment line and 4 in the command line, each with its line break, make 30.
    std::string text = "; filament used [g] = 2.5\nG28\n";
    framework::Headers headers;
    headers.append("Gcode-Stage-Id", id);
    EXPECT_TRUE(
        call("stage_gcode_chunk", framework::Bytes(text.begin(), text.end()), headers).json.is_null());
    // A finish that comes too early is refused but does not end the stage.
    EXPECT_EQ(call("stage_gcode_finish", Json { { "id", id } }).error,
        "The dropped file is incomplete: 30 of 31 bytes");
    // The same id still takes data, and this byte brings the total to 30 + 1 = 31, so the next
    // finish succeeds.
    EXPECT_TRUE(call("stage_gcode_chunk", framework::Bytes { '\n' }, headers).json.is_null());
    auto path = call("stage_gcode_finish", Json { { "id", id } }).json.get<std::string>();
    EXPECT_EQ(path, (m_cache / "tech.kelvora.hub" / "gcode-stage" / id / "part.gcode").string());

    auto header = call("inspect_gcode_file", Json { { "path", path } });
    ASSERT_EQ(header.kind, Reply::Kind::Json) << header.error;
    EXPECT_EQ(header.json["file_name"], "part.gcode");
    EXPECT_EQ(header.json["size"], 31);
    // The weight comes from the comment line in the text; a value the text does not give, such as
    // the printer model, is null.
    EXPECT_EQ(header.json["est_grams"], 2.5);
    EXPECT_TRUE(header.json["printer_model"].is_null());

    EXPECT_TRUE(call("stage_gcode_discard", Json { { "id", id } }).json.is_null());
    EXPECT_FALSE(fs::exists(path));
    // After the discard the path is gone, and the error carries the system's reason with its
    // number.
    EXPECT_EQ(call("inspect_gcode_file", Json { { "path", path } }).error,
        "Cannot read " + path + ": No such file or directory (os error 2)");
    // Without a size there is nothing to measure completeness against, so open refuses the
    // arguments.
    EXPECT_TRUE(call("stage_gcode_open",
        Json { { "fileName",
            "x" } }).error.starts_with("invalid args `size` for command `stage_gcode_open`"));
}

TEST_F(GcodeRoutes, UploadChecksTheApiBaseAndCancelAnswersNull)
{
    auto file = m_cache / "part.gcode";
    // Nothing else in this test creates the folder, and without it the file could not be written.
    fs::create_directories(m_cache);
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the upload starts. As the file is readable, the refusal can only concern the API base.
    std::ofstream(file) << "G28\n";
    auto blocked = call("upload_gcode_asset",
        Json { { "path", file.string() }, { "apiBase", "https://evil.example" }, { "authToken", "t" } });
    EXPECT_EQ(blocked.error, "Upload blocked: https://evil.example is not the Kelvora API");
    // Both the token and a usable base are missing here; the token is reported, so the arguments
    // are checked before the base.
    EXPECT_TRUE(call("upload_gcode_asset", Json { { "path", file.string() }, { "apiBase", "x" } })
                    .error.starts_with("invalid args `authToken`"));

    // 64 characters, the length of a SHA-256 digest in hex. No upload with this id is running, yet
    // the cancel is recorded.
    auto id = std::string(64, 'a');
    EXPECT_TRUE(call("cancel_gcode_upload", Json { { "sha256", id } }).json.is_null());
    EXPECT_TRUE(kelvora::gcode_library::is_cancelled(id));
    // The mark is kept outside the app object, so it is cleared here and cannot reach a later
    // upload with the same id.
    kelvora::gcode_library::forget_cancelled(id);
    EXPECT_TRUE(
        call("cancel_gcode_upload", Json { { "sha256", 5 } }).error.starts_with("invalid args `sha256`"));
}

// Uploads of a FIFO and of /dev/zero are refused at once and keep no worker:
// while 64 of them are under way, staging and the credentials still answer.
TEST_F(GcodeRoutes, UploadsOfFifosAndDevicesAreRefusedAtOnce)
{
    fs::create_directories(m_cache);
    auto fifo = m_cache / "pipe.gcode";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here;
    // /dev/zero would never reach an end. Either could hold a worker forever if it were read like
    // a file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::pair<std::string, std::future<Reply>>> uploads;
    for (int i = 0; i < 64; ++i) {
        // Odd numbers take the FIFO and even ones the device, 32 uploads of each.
        auto path = i % 2 ? fifo.string() : std::string("/dev/zero");
        // The path is stored beside its future because the expected error differs between the two.
        uploads.emplace_back(path,
            start("upload_gcode_asset",
                Json { { "path", path }, { "apiBase", "https://hub.kelvora.tech" }, { "authToken", "t" } }));
    }
    // None of the 64 replies has been collected yet, so this one must not depend on them.
    EXPECT_EQ(call("stage_gcode_open", Json { { "fileName", "part.gcode" }, { "size", 1u } }).kind,
        Reply::Kind::Json);
    // Without a Secret Service the save is refused, answered all the same.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvora-test-bus", 1);
    EXPECT_EQ(call("save_printer_credentials", Json { { "payload", "{\"a\":1}" } }).error,
        std::string("Не удалось записать printer-credentials.json: ") + kelvora::secret_store::kNoKeyring);
    EXPECT_EQ(call("load_printer_credentials", Json::object()).json, "{}");
    // Only now are the uploads awaited; each must have been refused for its file type.
    for (auto& [path, upload] : uploads)
        EXPECT_EQ(framework::testing::answer(upload).error, "Cannot read " + path + ": not a regular file");
}
