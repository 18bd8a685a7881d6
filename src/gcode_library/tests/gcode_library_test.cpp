/*
 * Runs whole uploads against a fake hub and storage and checks the outcome, the progress events
 * and the requests the fakes recorded. Each fixture test writes a file, steers the fake through
 * its /storage-mode or /script routes, and drives the upload to its end on the test's own runtime.
 * A hook on the progress events lets a test cancel the upload or edit the file at a chosen moment.
 * The hub is shared by the suite, so its library and log carry over between tests, and checks look
 * at the latest request or at one id. The endpoint rules at the end are checked without a hub.
 */
#include "src/gcode_library/cancel.hpp"
#include "src/gcode_library/gcode_library.hpp"

#include "testing/peers/hub/hub_fake.hpp"
#include "testing/peers/runtime.hpp"

#include <httplib.h>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

using namespace kelvora::gcode_library;
namespace fs = std::filesystem;
using kelvora::testing::HubFake;
using nlohmann::json;

namespace {

// Collects progress from an upload. The function from emit() keeps a pointer to this object, so
// the object must outlive the upload. Events can come from the encryptor's worker thread as well
// as the runtime, hence the lock.
struct Events {
    std::mutex lock;
    std::vector<Progress> seen;
    std::function<void(Progress const&)> also;

    Emit emit()
    {
        return [this](Progress const& progress) {
            {
                std::scoped_lock guard(lock);
                seen.push_back(progress);
            }
            // Called after the lock is released, so a hook may call of() without deadlock. It runs
            // inside the emit call: the reporting thread goes on only when the hook returns, which
            // lets a hook act at a fixed point of the upload.
            if (also)
                also(progress);
        };
    }
    std::vector<Progress> of(std::string const& stage)
    {
        std::scoped_lock guard(lock);
        std::vector<Progress> found;
        for (auto const& p : seen)
            if (p.stage == stage)
                found.push_back(p);
        return found;
    }
};

// The hub lives for the whole suite, while the runtime and the events are new for each test. The
// process id in the folder name keeps parallel test processes apart.
class Upload : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_hub = new HubFake(); }
    static void TearDownTestSuite() { delete s_hub; }

    fs::path dir = fs::temp_directory_path() / ("gcode-library-test-" + std::to_string(getpid()));
    void SetUp() override
    {
        fs::create_directories(dir);
        // A storage mode set by an earlier test would otherwise still hold, because the hub is
        // shared.
        s_hub->post("/storage-mode", { { "mode", "normal" } });
    }
    void TearDown() override { fs::remove_all(dir); }

    // A file of `size` random bytes (distinct per call, so ids never repeat).
    std::string file(std::size_t size, std::string const& name = "part.gcode")
    {
        // Static, so successive calls continue one sequence instead of starting again. A size of 0
        // still gives the same content, and so the same id, on each call.
        static std::mt19937_64 random(std::random_device {}());
        std::string bytes(size, '\0');
        for (auto& c : bytes)
            c = static_cast<char>(random());
        auto path = dir / name;
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before the upload opens the file.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // Blocks until the upload ends. An empty base stands for the hub's address with a slash added,
    // so the usual call also covers a trailing slash; a test that wants none passes the base
    // itself.
    framework::Result<UploadOutcome> upload(
        std::string const& path, std::string token = "test-token", std::string base = "")
    {
        UploadSettings settings { "127.0.0.1", s_hub->ca() };
        return runtime.run(upload_gcode_asset(
            path, base.empty() ? s_hub->hub() + "/" : base, token, events.emit(), settings));
    }

    // Works out the id apart from the code under test, so a test can know it before any event
    // carries it.
    static std::string sha256_of(std::string const& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        unsigned char digest[32];
        EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_sha256(), nullptr);
        std::string hex;
        for (auto byte : digest) {
            // Two hex digits and the terminating NUL that snprintf writes.
            char two[3];
            std::snprintf(two, sizeof two, "%02x", byte);
            hex += two;
        }
        return hex;
    }

    // Returns the state text, such as "registered" or "finalized", not a yes or no; an entry
    // without a state gives an empty string.
    std::string finalized(std::string const& sha256)
    {
        return s_hub->get("/library")[sha256].value("state", "");
    }

    static HubFake* s_hub;
    kelvora::testing::Runtime runtime;
    Events events;
};

HubFake* Upload::s_hub = nullptr;

}

TEST_F(Upload, EncryptsStreamsAndFinalizesThenFindsTheFileHeld)
{
    auto path = file(3 * 1048576 + 5);
    auto outcome = upload(path);
    ASSERT_TRUE(outcome) << outcome.error();
    // The 3145733 plain bytes make three full segments and one of 5 bytes. With a 24-byte header
    // and 16 bytes added per segment that is 24 + 3145733 + 64 = 3145821.
    std::uint64_t expected = 24 + (3 * 1048576 + 5) + 4 * 16;
    EXPECT_EQ(outcome->to_json(),
        (json { { "sha256", outcome->sha256 }, { "plain_size", 3 * 1048576 + 5 }, { "cipher_size", expected },
            { "existed", false } }));
    EXPECT_EQ(finalized(outcome->sha256), "finalized"); // the hub opened the container and matched the digest

    auto hashing = events.of("hashing");
    ASSERT_FALSE(hashing.empty());
    // Hashing events carry no id, since the id is the digest that hashing is still working out.
    EXPECT_EQ(hashing.back().sha256, "");
    EXPECT_EQ(hashing.back().done, hashing.back().total);
    auto uploading = events.of("uploading");
    ASSERT_EQ(uploading.size(), 4u); // header (24 bytes) is below the step; one per segment
    EXPECT_EQ(uploading.back().done, expected);
    auto finalizing = events.of("finalizing");
    ASSERT_EQ(finalizing.size(), 1u);
    EXPECT_EQ(finalizing[0].done, expected);

    auto registers = s_hub->requests("hub", "/api/v1/gcode/register");
    ASSERT_FALSE(registers.empty());
    auto const& reg = registers.back();
    EXPECT_EQ(reg["headers"]["authorization"], "Bearer test-token");
    EXPECT_EQ(reg["headers"]["origin"], "KelvoraHub");
    EXPECT_EQ(reg["headers"]["x-app-source"], "KelvoraHub");
    // Comparing the dumped text also tells 1048576 from 1048576.0, which json's own equality
    // treats as the same. Key order does not matter, because json sorts its keys.
    EXPECT_EQ(reg["json"].dump(),
        json({ { "filename", "part.gcode" }, { "plain_size", 3 * 1048576 + 5 }, { "segment_size", 1048576 },
                 { "sha256", outcome->sha256 } })
            .dump());
    auto put = s_hub->requests("storage", "/blobs/" + outcome->sha256).back();
    EXPECT_EQ(put["method"], "PUT");
    // The container size follows from the plain size, so the length is announced before anything
    // is encrypted.
    EXPECT_EQ(put["headers"]["content-length"], std::to_string(expected));
    EXPECT_EQ(put["headers"]["content-type"], "application/octet-stream");
    // The hub's bearer token and its identifying headers must not travel to the storage URL.
    for (auto header : { "expect", "authorization", "origin", "x-app-source" })
        EXPECT_FALSE(put["headers"].contains(header)) << header;
    auto finalize = s_hub->requests("hub", "/api/v1/gcode/" + outcome->sha256 + "/finalize").back();
    EXPECT_EQ(finalize["json"]["cipher_size"], expected);
    EXPECT_EQ(finalize["json"]["dek"].get<std::string>().size(), 44u);
    EXPECT_EQ(finalize["json"]["salt"].get<std::string>().size(), 24u);
    EXPECT_EQ(finalize["status"], 204);

    // Leaves only the second upload's events for the checks below.
    events.seen.clear();
    auto held = upload(path);
    ASSERT_TRUE(held) << held.error();
    // The hub already holds this digest, so nothing is encrypted and cipher_size is null rather
    // than a number.
    EXPECT_EQ(held->to_json(),
        (json { { "sha256", outcome->sha256 }, { "plain_size", 3 * 1048576 + 5 }, { "cipher_size", nullptr },
            { "existed", true } }));
    EXPECT_TRUE(events.of("uploading").empty());
    EXPECT_TRUE(events.of("finalizing").empty());
}

TEST_F(Upload, EmptyAndTinyFilesMakeTheSpecifiedPieces)
{
    auto empty = upload(file(0, "empty.gcode"));
    ASSERT_TRUE(empty) << empty.error();
    // An empty file still makes one segment: 24 + 0 + 16 = 40.
    EXPECT_EQ(empty->cipher_size, 40u);
    EXPECT_TRUE(events.of("hashing").empty());
    EXPECT_EQ(finalized(empty->sha256), "finalized");

    events.seen.clear();
    auto tiny = upload(file(100));
    ASSERT_TRUE(tiny) << tiny.error();
    auto uploading = events.of("uploading");
    ASSERT_EQ(uploading.size(), 2u);
    EXPECT_EQ(uploading[0].done, 24u);
    // 24 for the header, 100 plain bytes and 16 added to the single segment.
    EXPECT_EQ(uploading[1].done, 140u);
}

TEST_F(Upload, StorageFailuresAreReportedAndNothingIsFinalized)
{
    // The files outgrow what loopback sockets buffer, so a storage that stops
    // reading is seen by the encryptor.
    struct Case {
        char const* mode;
        std::size_t size;
        // Empty means the upload must succeed. Otherwise it is the whole error text, despite the
        // name, as the check below uses equality.
        std::string error_start;
    } cases[] = {
        { "forbid-midway", 24 * 1048576,
            R"(HTTP 403: {"error":"AccessDenied","message":"upload window closed"})" },
        { "ok-partial", 24 * 1048576, "Upload failed: the storage closed the body early" },
        { "slow", 6 * 1048576, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        s_hub->post("/storage-mode", { { "mode", c.mode } });
        auto outcome = upload(file(c.size));
        if (c.error_start.empty()) {
            ASSERT_TRUE(outcome) << outcome.error();
            EXPECT_EQ(finalized(outcome->sha256), "finalized");
            continue;
        }
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), c.error_start);
        EXPECT_TRUE(s_hub->requests("hub", "/api/v1/gcode/").size() > 0);
        // A failed outcome carries no id, so entries are found by plain size. That works while no
        // upload of 25165824 bytes to this hub succeeds; the slow case, which does succeed, uses
        // another size for that reason.
        for (auto const& entry : s_hub->get("/library")) {
            if (entry["plain_size"] == c.size) {
                EXPECT_NE(entry["state"], "finalized");
            }
        }
    }
}

// Cancels by id at each stage: while hashing (before the id is in any event),
// while streaming, and while finalizing, which goes on.
TEST_F(Upload, CancelAtEachStage)
{
    auto path = file(2 * 1048576);
    // Needed up front, because hashing events have an empty id.
    auto id = sha256_of(path);
    events.also = [&](Progress const& p) {
        // The last hashing event comes before the encryptor starts, so its first check for a
        // cancel already finds the mark.
        if (p.stage == "hashing" && p.done == p.total)
            cancel_gcode_upload(id);
    };
    auto hashing = upload(path);
    ASSERT_FALSE(hashing);
    EXPECT_EQ(hashing.error(), "Encryption failed: ввод-вывод: upload cancelled");
    EXPECT_TRUE(events.of("uploading").empty()); // not even the header went out
    // The PUT had begun, but its body ended before a single byte.
    EXPECT_EQ(s_hub->requests("storage", "/blobs/" + id).back()["bytes"], 0);
    // The mark is gone once the upload ends. Ids come from the content, so a mark left behind
    // would also hit a later upload of the same file.
    EXPECT_FALSE(is_cancelled(id));
    EXPECT_EQ(finalized(id), "registered");

    std::string streaming_id;
    events.also = [&](Progress const& p) {
        // The header and two segments come to 24 + 2 * 1048592 = 2097208, just over the 2097152
        // limit, so the cancel falls mid-stream with most of the eight segments still to go. The
        // empty check on streaming_id makes it happen once.
        if (p.stage == "uploading" && p.done > 2 * 1048576 && streaming_id.empty()) {
            streaming_id = p.sha256;
            cancel_gcode_upload(p.sha256);
        }
    };
    // A slow reader keeps the channel of two pieces full, so the encryptor cannot finish before
    // the cancel is seen.
    s_hub->post("/storage-mode", { { "mode", "slow" } });
    auto streaming = upload(file(8 * 1048576));
    ASSERT_FALSE(streaming);
    EXPECT_EQ(streaming.error(), "Encryption failed: ввод-вывод: upload cancelled");
    EXPECT_FALSE(is_cancelled(streaming_id));
    EXPECT_EQ(finalized(streaming_id), "registered");
    // The full container would be larger than the 8388608 plain bytes, so a smaller count shows
    // that the body was cut short.
    EXPECT_LT(s_hub->requests("storage", "/blobs/" + streaming_id).back()["bytes"].get<std::uint64_t>(),
        8u * 1048576);

    std::string final_id;
    events.also = [&](Progress const& p) {
        if (p.stage == "finalizing") {
            final_id = p.sha256;
            cancel_gcode_upload(p.sha256);
        }
    };
    s_hub->post("/storage-mode", { { "mode", "normal" } });
    auto finalizing = upload(file(1048576));
    // A cancel at this stage comes too late to stop anything: the upload succeeds, and its mark is
    // cleared all the same.
    ASSERT_TRUE(finalizing) << finalizing.error();
    EXPECT_EQ(finalized(final_id), "finalized");
    EXPECT_FALSE(is_cancelled(final_id));
}

// A file edited after it was hashed never reaches the library under the old id.
TEST_F(Upload, FileChangedAfterHashingIsRefusedBeforeFinalize)
{
    // The first pass changes the last byte after hashing is complete; the second adds one byte at
    // the first uploading event. Both must give the same error.
    for (bool grow : { false, true }) {
        SCOPED_TRACE(grow ? "grown" : "same size");
        auto path = file(3 * 1048576 + 17);
        auto id = sha256_of(path);
        // Hashing reads to the end, so growth is made once the upload streams.
        bool edited = false;
        // The flag limits the edit to one event; a second edit in the same-size pass would flip
        // the byte back.
        events.also = [&](Progress const& p) {
            if (!edited && p.stage == (grow ? "uploading" : "hashing") && (grow || p.done == p.total)) {
                edited = true;
                // The last byte: the encryptor is least likely to have read it yet.
                std::fstream edit(path, std::ios::in | std::ios::out | std::ios::binary);
                edit.seekg(-1, std::ios::end);
                char last = static_cast<char>(edit.get());
                // Reading moved the position past the last byte, and a stream needs a seek between
                // reading and writing. Offset 0 then appends, while -1 overwrites.
                edit.seekp(grow ? 0 : -1, std::ios::end);
                // XOR with a nonzero value cannot give the same byte back, so the digest is sure
                // to differ. The stream closes as the block ends, before the upload continues.
                edit.put(static_cast<char>(last ^ 0x55));
            }
        };
        auto outcome = upload(path);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), "The file " + path + " changed after it was hashed");
        EXPECT_TRUE(s_hub->requests("hub", "/api/v1/gcode/" + id + "/finalize").empty());
        EXPECT_EQ(finalized(id), "registered");
    }
}

TEST_F(Upload, HubAnswersAndAddresses)
{
    // Errors are compared by their start, so cases that end in a parser's own words give only the
    // fixed part. The "Exists" and "exists " rows show that the status is matched exactly: neither
    // counts as held, so an upload URL is demanded.
    struct Case {
        int status;
        char const* body;
        std::string error;
    } cases[] = {
        { 200, "null", "Register reply is not readable: invalid type: null, expected struct RegisterReply" },
        { 200, R"({"upload_url":"https://x/"})", "Register reply is not readable: missing field `status`" },
        { 200, "{", "Register reply is not readable: " },
        { 200, R"({"status":"Exists"})", "Register reply has no upload URL" },
        { 200, R"({"status":"exists "})", "Register reply has no upload URL" },
        { 200, R"({"status":"upload","upload_url":"http://127.0.0.1/x"})",
            "Upload blocked: http://127.0.0.1/x is not https" },
        { 200, R"({"status":"upload","upload_url":"https://"})", "Invalid upload URL: " },
        { 500, "boom", "HTTP 500: boom" },
    };
    auto path = file(1000);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.body);
        s_hub->post("/script", { { "route", "register" }, { "status", c.status }, { "body", c.body } });
        auto outcome = upload(path);
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(outcome.error().starts_with(c.error)) << outcome.error();
    }
    // A scripted reply serves one request: this upload gets past register although the last case
    // above scripted a 500 for it.
    s_hub->post("/script", { { "route", "finalize" }, { "status", 422 }, { "body", R"({"error":"late"})" } });
    EXPECT_EQ(upload(path).error(), R"(HTTP 422: {"error":"late"})");
    EXPECT_EQ(upload(path, "wrong-token").error(), R"(HTTP 401: {"detail":"Invalid token"})");
    // The base without a trailing slash reaches the same register route.
    EXPECT_EQ(upload(path, "", s_hub->hub()).error(), R"(HTTP 401: {"detail":"Invalid token"})");
    EXPECT_EQ(s_hub->requests("hub", "/api/v1/gcode/register").back()["headers"]["authorization"],
        "Bearer"); // trailing space trimmed by the server

    auto before = s_hub->get("/log").size();
    // Drops the five letters of "https" and keeps the rest, so only the scheme differs from the
    // accepted base.
    auto http_base = "http" + s_hub->hub().substr(5);
    EXPECT_EQ(upload(path, "test-token", http_base).error(),
        "Upload blocked: " + http_base + " is not the Kelvora API");
    EXPECT_EQ(s_hub->get("/log").size(), before); // refused after hashing, before any request
    EXPECT_EQ(upload((dir / "missing.gcode").string()).error(),
        "Cannot read " + (dir / "missing.gcode").string() + ": No such file or directory (os error 2)");
    EXPECT_EQ(upload(dir.string()).error(), "Cannot read " + dir.string() + ": Is a directory (os error 21)");
}

// A token with a line break or NUL from the page never becomes a header.
TEST_F(Upload, LineBreakingTokensNeverLeave)
{
    auto path = file(1000);
    auto before = s_hub->get("/log").size();
    // The last token needs its length of 12 (ten characters, the NUL and the X), since a plain C
    // string would end at the NUL.
    for (std::string token : { std::string("test-token\r\nX-Injected: 1"),
             std::string("test-token\nX-Injected: 1"), std::string("test-token\0X", 12) })
        EXPECT_EQ(upload(path, token).error(), "Invalid value for header Authorization");
    EXPECT_EQ(s_hub->get("/log").size(), before); // refused before hashing, before any request
}

// A hub that answers without end is read and quoted in part: the call ends.
TEST_F(Upload, EndlessHubAnswersAreReadInPart)
{
    auto path = file(1000);
    // The prefix is 10 characters, so an error may hold at most 65546.
    auto const quoted_at_most = std::string("HTTP 500: ").size() + 65536;
    s_hub->post(
        "/script", { { "route", "register" }, { "status", 500 }, { "body", "boom " }, { "endless", true } });
    auto refused = upload(path);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("HTTP 500: boom boom ")) << refused.error().substr(0, 40);
    EXPECT_LE(refused.error().size(), quoted_at_most);

    // The "pad" string is never closed, so the reply is also broken JSON; the error must name the
    // length instead.
    s_hub->post("/script",
        { { "route", "register" }, { "status", 200 }, { "body", R"({"status":"upload","pad":")" },
            { "endless", true } });
    EXPECT_EQ(upload(path).error(), "Register reply is not readable: the reply is longer than 65536 bytes");

    // The same limit holds for the finalize reply.
    s_hub->post(
        "/script", { { "route", "finalize" }, { "status", 500 }, { "body", "late " }, { "endless", true } });
    auto late = upload(file(1000));
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().starts_with("HTTP 500: late late ")) << late.error().substr(0, 40);
    EXPECT_LE(late.error().size(), quoted_at_most);
}

// What is not a regular file is refused before a byte is read, and hashing
// stops at the size the file had when it was opened.
TEST_F(Upload, OnlyRegularFilesAndOnlyTheirSizeAtOpen)
{
    auto fifo = dir / "pipe.gcode";
    // A plain blocking open of a pipe for reading waits for a writer, and none comes here, so a
    // hang would also show a broken check.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (auto const& path : { fifo.string(), std::string("/dev/zero") })
        EXPECT_EQ(upload(path).error(), "Cannot read " + path + ": not a regular file");

    auto path = file(3 * 1048576 + 1);
    bool grown = false;
    events.also = [&](Progress const& p) {
        if (!grown && p.stage == "hashing") {
            grown = true;
            std::ofstream(path, std::ios::binary | std::ios::app) << std::string(1048576, 'x');
        }
    };
    auto outcome = upload(path);
    // Without a hashing event the file would never have grown and the checks below would prove
    // nothing.
    ASSERT_TRUE(grown);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "The file " + path + " changed after it was hashed");
    // The size at opening, 3145729, is what gets registered, not the 4194305 bytes the file has
    // after the append.
    EXPECT_EQ(s_hub->requests("hub", "/api/v1/gcode/register").back()["json"]["plain_size"], 3 * 1048576 + 1);
    EXPECT_EQ(events.of("hashing").back().done, 3u * 1048576 + 1);
}

TEST(Endpoints, ApiBaseAndStorageUrlRules)
{
    auto const host = "hub.kelvora.tech";
    EXPECT_EQ(api_endpoint("https://hub.kelvora.tech///", "/api/v1/gcode/register", host),
        "https://hub.kelvora.tech/api/v1/gcode/register");
    // Host letter case is ignored when matching but kept in the result, as are the port and the
    // base path.
    EXPECT_EQ(api_endpoint("https://HUB.kelvora.tech:8443/base/", "/x", host),
        "https://HUB.kelvora.tech:8443/base/x");
    EXPECT_EQ(api_endpoint("http://hub.kelvora.tech", "/x", host).error(),
        "Upload blocked: http://hub.kelvora.tech is not the Kelvora API");
    EXPECT_EQ(api_endpoint("https://evil.example", "/x", host).error(),
        "Upload blocked: https://evil.example is not the Kelvora API");
    // A mailto address parses as a URL but has no host, so it gets another error than text that
    // does not parse at all.
    EXPECT_EQ(api_endpoint("mailto:someone", "/x", host).error(), "Invalid API base: missing host");
    EXPECT_TRUE(api_endpoint("not a url", "/x", host).error().starts_with("Invalid API base: "));
    // Storage may be on any host as long as it is https, and the query must survive unchanged.
    EXPECT_EQ(storage_endpoint("https://storage.example/b?sig=1"), "https://storage.example/b?sig=1");
    EXPECT_EQ(storage_endpoint("ftp://storage.example/b").error(),
        "Upload blocked: ftp://storage.example/b is not https");
    EXPECT_EQ(file_name_of("/a/b/part.gcode"), "part.gcode");
    EXPECT_EQ(file_name_of("/a/..").error(), "Invalid file path: /a/..");
    EXPECT_EQ(file_name_of("").error(), "Invalid file path: ");
}
