/*
 * Runs the updater end to end against an HTTPS server on the loopback address, and checks the
 * settings parser on its own. The suite's setup makes certificates, keys and packages once by
 * shelling out to openssl and minisign, and each fixture test then gets a fresh server on a port
 * the system picks. A test that looks for a release first calls offer() to set the manifest the
 * server hands out, then drives check() and download() through run(), which blocks until the task
 * on the shared runtime ends. The files in the temporary folder are shared by the suite, while
 * server and manifest belong to one test.
 */
#include "framework/plugins/updater/updater.hpp"

#include "framework/core/runtime.hpp"

#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace framework::updater;
using framework::Json;

namespace {

std::string read_file(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

std::string base64(std::string const& text)
{
    // EVP_EncodeBlock writes four characters for every three bytes begun, plus a closing NUL: 4
    // bytes of text need 4 * 2 + 1 = 9. It returns the length without the NUL, 8 here, and the
    // resize cuts the string to that.
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    auto n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<unsigned char const*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

template <typename T> T run(framework::Task<T> task)
{
    auto future = boost::asio::co_spawn(framework::runtime::io(), std::move(task), boost::asio::use_future);
    // A transfer that hangs fails the test after 30 seconds instead of blocking the suite. Once
    // the future is ready, get() also rethrows whatever exception the task ended with.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        throw std::runtime_error("the task did not finish in time");
    return future.get();
}

// A loopback HTTPS update server with a certificate from the test's own CA,
// a package signed with the test's key, and a tampered copy of it.
class UpdateServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id in the name keeps two runs of the suite at the same time out of each
        // other's files.
        s_dir = fs::temp_directory_path() / ("updater-test-" + std::to_string(getpid()));
        fs::create_directories(s_dir);
        auto sh = [](std::string const& command) {
            ASSERT_EQ(
                std::system(("cd " + s_dir.string() + " && (" + command + ") >/dev/null 2>&1").c_str()), 0)
                << command;
        };
        sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "
           "/CN=updater-test-ca");
        sh("openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1");
        sh("printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext && openssl x509 -req -in server.csr -CA ca.pem "
           "-CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile san.ext");
        // This CA signed nothing the server presents; trusting it alone must make the connection
        // fail.
        sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 -subj "
           "/CN=unrelated-ca");
        sh("minisign -G -W -p update.pub -s update.key");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // minisign signs it. It holds 10 + 9 + 300000 = 300019 bytes.
        std::ofstream(s_dir / "package.AppImage", std::ios::binary) << "#!/bin/sh\necho new\n"
                                                                    << std::string(300000, 'x');
        sh("minisign -S -s update.key -m package.AppImage -x package.sig");
        auto tampered = read_file(s_dir / "package.AppImage");
        // Index 100 lies past the 19 bytes of script, so one x becomes a y and the length stays
        // the same: a size check could not tell the two files apart.
        tampered[100] = 'y';
        std::ofstream(s_dir / "tampered.AppImage", std::ios::binary) << tampered;
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    void SetUp() override
    {
        m_server = std::make_unique<httplib::SSLServer>(
            (s_dir / "server.pem").c_str(), (s_dir / "server.key").c_str());
        // One request per connection, so no idle keep-alive connection holds a server thread when
        // TearDown stops the server.
        m_server->set_keep_alive_max_count(1);
        m_server->Get(
            "/KelvoraHub/stable/latest.json", [this](httplib::Request const&, httplib::Response& response) {
                // The manifest is serialised per request, so a test can call offer() after the
                // server has started, and again between two checks.
                response.set_content(m_manifest.dump(), "application/json");
            });
        m_server->Get("/files/(.*)", [](httplib::Request const& request, httplib::Response& response) {
            response.set_content(read_file(s_dir / request.matches[1].str()), "application/octet-stream");
        });
        // Packages past the test's limit of 4 MiB: one declares 600 MiB, the other is 8 MiB chunked without a
        // length.
        m_server->Get("/large/declared", [this](httplib::Request const&, httplib::Response& response) {
            response.set_content_provider(std::size_t(600) << 20, "application/octet-stream",
                [this](std::size_t, std::size_t length, httplib::DataSink& sink) {
                    return sink.write(m_zeros.data(), std::min(length, m_zeros.size()));
                });
        });
        m_server->Get("/large/chunked", [this](httplib::Request const&, httplib::Response& response) {
            response.set_chunked_content_provider(
                "application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
                    // The offset counts bytes already sent, so the stream ends after eight writes
                    // of 1 MiB, at 8388608 bytes.
                    if (offset >= 8 * m_zeros.size()) {
                        sink.done();
                        return true;
                    }
                    return sink.write(m_zeros.data(), m_zeros.size());
                });
        });
        // The port is known before the listening thread starts, and base() builds its URLs from
        // it.
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // Waits for the listening loop, so that the test's first request is served and the stop()
        // in TearDown finds a running server.
        while (!m_server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    void TearDown() override
    {
        m_server->stop();
        m_thread.join();
    }

    std::string base() const { return "https://127.0.0.1:" + std::to_string(m_port); }

    // Sets the manifest for the next check. The signature is that of package.AppImage whatever
    // `file` names, which is how a tampered file gets offered with a genuine signature. Manifest
    // and settings carry signature and key as Base64 of the whole minisign file.
    void offer(std::string const& version, std::string const& file)
    {
        m_manifest = { { "version", version }, { "notes", "Fixes" }, { "pub_date", "2026-12-01T00:00:00Z" },
            { "platforms",
                { { platform_key(),
                    { { "url", base() + "/files/" + file },
                        { "signature", base64(read_file(s_dir / "package.sig")) } } } } } };
    }

    // Builds an updater that believes it runs version 1.0.245 and trusts only `ca_file`; the
    // versions the tests offer are chosen around that number.
    Updater updater(std::string ca_file, Options options = {}) const
    {
        auto settings
            = Settings::from_config({ { "endpoints", { base() + "/KelvoraHub/stable/latest.json" } },
                { "pubkey", base64(read_file(s_dir / "update.pub")) } });
        EXPECT_TRUE(settings) << settings.error();
        options.ca_file = std::move(ca_file);
        return Updater(std::move(*settings), std::move(options), { 1, 0, 245 });
    }

    static inline fs::path s_dir;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port { 0 };
    Json m_manifest;
    std::string m_zeros = std::string(1 << 20, '\0');
};

// The callbacks hold references to the caller's counters, so both must outlive the download.
Progress counting(std::size_t& total, int& finished)
{
    return { [](auto) {}, [&total](std::size_t n) { total += n; }, [&finished] { ++finished; } };
}

}

TEST_F(UpdateServer, SignedPackageIsAcceptedAndInstalledAtomically)
{
    offer("1.0.246", "package.AppImage");
    // The temporary Updater lives until the end of the full expression, and so for as long as
    // run() waits on the coroutine that uses it.
    auto release = run(updater((s_dir / "ca.pem").string()).check());
    ASSERT_TRUE(release) << release.error();
    ASSERT_TRUE(*release);
    EXPECT_EQ((*release)->version, "1.0.246");
    EXPECT_EQ((*release)->notes, "Fixes");

    std::size_t total = 0;
    int finished = 0;
    auto package = run(updater((s_dir / "ca.pem").string()).download(**release, counting(total, finished)));
    ASSERT_TRUE(package) << package.error();
    // The chunk lengths reported must add up to the bytes returned, with nothing reported twice or
    // left out.
    EXPECT_EQ(total, package->size());
    EXPECT_EQ(finished, 1);

    auto target = s_dir / "installed.AppImage";
    std::ofstream(target) << "old";
    ASSERT_TRUE(replace_file_atomically(target, *package));
    EXPECT_EQ(read_file(target), read_file(s_dir / "package.AppImage"));
    // The old file was created by a plain stream without the execute bit, so the bit can only come
    // from the replacement.
    EXPECT_TRUE((fs::status(target).permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_FALSE(fs::exists(s_dir / ".installed.AppImage.update"));
}

TEST_F(UpdateServer, TamperedPackageIsRefused)
{
    offer("1.0.246", "tampered.AppImage");
    auto release = run(updater((s_dir / "ca.pem").string()).check());
    ASSERT_TRUE(release && *release);
    std::size_t total = 0;
    int finished = 0;
    auto package = run(updater((s_dir / "ca.pem").string()).download(**release, counting(total, finished)));
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error(), "the update package's signature is invalid: signature verification failed");
}

TEST_F(UpdateServer, PackagePastItsLimitIsRefusedDeclaredOrStreamed)
{
    // Pins the default limit, 536870912 bytes, which the cases below replace with 4194304.
    EXPECT_EQ(Options {}.package_limit, std::size_t(512) << 20);
    Options options;
    options.package_limit = 4 << 20;
    // A declared length is refused before any byte is taken.
    for (auto [path, most] :
        { std::pair { "/large/declared", std::size_t(0) }, { "/large/chunked", options.package_limit } }) {
        SCOPED_TRACE(path);
        // The release has no signature, which does not matter here: the size is refused before
        // verification is reached.
        Release release;
        release.url = base() + path;
        std::size_t total = 0;
        int finished = 0;
        auto package
            = run(updater((s_dir / "ca.pem").string(), options).download(release, counting(total, finished)));
        ASSERT_FALSE(package);
        EXPECT_EQ(package.error(), "the update package is larger than 4194304 bytes");
        // A chunk is reported only after it has passed the limit, so the streamed case may count
        // up to 4 MiB but no further.
        EXPECT_LE(total, most);
        EXPECT_EQ(finished, 0);
    }
}

TEST_F(UpdateServer, SameOrOlderVersionIsNoUpdateAndUntrustedServerFails)
{
    offer("1.0.245", "package.AppImage");
    auto same = run(updater((s_dir / "ca.pem").string()).check());
    ASSERT_TRUE(same) << same.error();
    // The check itself succeeded and its answer is empty; the expectation on the other CA below
    // tests the outer result, which is an error.
    EXPECT_FALSE(*same);

    offer("1.0.300", "package.AppImage");
    EXPECT_FALSE(run(updater((s_dir / "other.pem").string()).check()));
}

TEST(UpdaterSettings, MissingOrBrokenConfigurationSaysWhat)
{
    struct Case {
        Json config;
        std::string error;
    };
    // The braces make a one-element array, the shape `endpoints` takes. Parsing the settings opens
    // no connection, so nothing has to listen on port 1.
    Json const endpoint = { "https://127.0.0.1:1/KelvoraHub/stable/latest.json" };
    for (auto const& [config, error] : std::vector<Case> {
             { Json::object(), "updater: no endpoint is configured" },
             { { { "endpoints", endpoint } }, "updater: no public key is configured" },
             { { { "endpoints", endpoint }, { "pubkey", "" } }, "updater: no public key is configured" },
             { { { "endpoints", endpoint }, { "pubkey", "not base64 !" } },
                 "updater: the public key is not Base64" },
         }) {
        auto settings = Settings::from_config(config);
        ASSERT_FALSE(settings) << config.dump();
        EXPECT_EQ(settings.error(), error) << config.dump();
    }
}
