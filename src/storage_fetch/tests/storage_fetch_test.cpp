/*
 * Drives fetch_storage_bytes end to end against a local HTTPS server that answers with as many 'z'
 * bytes as the path asks for. The suite makes one self-signed certificate, and each test starts
 * its own server with it and names it as the CA file. The expected digests are computed here with
 * OpenSSL, apart from the code under test. The cases cover matching content, the size cap on both
 * kinds of answer, and input or servers that must be refused.
 */
#include "src/storage_fetch/storage_fetch.hpp"

#include "framework/core/log.hpp"
#include "testing/peers/http_server.hpp"
#include "testing/peers/runtime.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <filesystem>

using namespace kelvora::storage_fetch;
using kelvora::testing::HttpsServer;
using kelvora::testing::Runtime;
namespace fs = std::filesystem;

namespace {

std::string sha256_hex(std::string const& data)
{
    // SHA-256 fills exactly 32 bytes, which become 64 lower-case digits, high half first: 0xa5
    // gives "a5".
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto byte : digest) {
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

class StorageFetch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp writes the final name over the X's, so the pattern must be a writable array.
        char pattern[] = "/tmp/kelvora-storage-XXXXXX";
        s_root = ::mkdtemp(pattern);
        // Being self-signed, the certificate can serve as its own CA file; the address goes into
        // subjectAltName because that is where a client looks for an IP.
        auto command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                       "subjectAltName=IP:127.0.0.1 -keyout "
            + (s_root / "key.pem").string() + " -out " + (s_root / "cert.pem").string() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(s_root); }

    void SetUp() override
    {
        server = std::make_unique<HttpsServer>((s_root / "cert.pem").string(), (s_root / "key.pem").string());
        server->server.Get(R"(/blob/(\d+))", [](auto const& req, auto& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'z'), "application/octet-stream");
        });
        // Sends no Content-Length, so the cap can only trip while pieces arrive.
        server->server.Get(R"(/chunked/(\d+))", [](auto const& req, auto& res) {
            auto size = std::stoul(req.matches[1]);
            res.set_chunked_content_provider(
                "application/octet-stream", [size](std::size_t offset, httplib::DataSink& sink) {
                    // The provider is called again with a growing offset until done(). For
                    // 33554433 bytes that makes 32 pieces of 1 MiB and a last one of 1 byte.
                    if (offset >= size) {
                        sink.done();
                        return true;
                    }
                    auto n = std::min<std::size_t>(size - offset, 1 << 20);
                    return sink.write(std::string(n, 'z').data(), n);
                });
        });
        server->server.Get("/moved", [](auto const&, auto& res) { res.set_redirect("/blob/1"); });
        server->start();
        settings.ca_file = (s_root / "cert.pem").string();
    }

    std::expected<std::string, std::string> fetch(std::string path, std::string sha, std::uint64_t max)
    {
        return runtime.run(fetch_storage_bytes(server->url(path), std::move(sha), max, settings));
    }

    static inline fs::path s_root;
    Runtime runtime;
    std::unique_ptr<HttpsServer> server;
    Settings settings;
};

}

TEST_F(StorageFetch, AnswersBytesThatMatchTheDigest)
{
    auto data = std::string(5000, 'z');
    EXPECT_EQ(fetch("/blob/5000", sha256_hex(data), 5000).value(), data);
    std::string upper = sha256_hex(data);
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(fetch("/blob/5000", upper, 1 << 20).value(), data);
    // A cap of 0 still admits an empty file, since 0 is not over 0.
    EXPECT_EQ(fetch("/blob/0", sha256_hex(""), 0).value(), "");
}

TEST_F(StorageFetch, CapsAndDigestMismatch)
{
    auto cap = std::to_string(kHardCap);
    // The digest is that of empty data and would not match either; the cap error shows that size
    // is judged first.
    EXPECT_EQ(fetch("/blob/5001", sha256_hex(""), 5000).error(), "File too large: over 5000 bytes");
    EXPECT_EQ(fetch("/chunked/5001", sha256_hex(""), 5000).error(), "File too large: over 5000 bytes");
    EXPECT_EQ(fetch("/blob/1", sha256_hex(""), 0).error(), "File too large: over 0 bytes");
    // ~0ull is cut down to kHardCap, and this file is one byte over it.
    EXPECT_EQ(
        fetch("/chunked/33554433", sha256_hex(""), ~0ull).error(), "File too large: over " + cap + " bytes");
    auto exact = std::string(kHardCap, 'z');
    EXPECT_EQ(fetch("/chunked/33554432", sha256_hex(exact), ~0ull).value().size(), kHardCap);

    std::vector<std::string> logged;
    framework::log::set_sink([&](framework::log::Level, std::string_view target, std::string_view message) {
        if (target == "kelvora_hub_lib::storage_fetch")
            logged.emplace_back(message);
    });
    // Sixty-four 'a's are a well-formed digest, so the download runs to its end and fails only at
    // the comparison.
    EXPECT_EQ(fetch("/blob/10", std::string(64, 'a'), 100).error(), "SHA-256 mismatch");
    // The sink holds a reference to `logged`, so it is taken out before that vector goes away.
    framework::log::set_sink({});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0],
        "Файл хранилища: SHA-256 не совпал, ждали " + std::string(64, 'a') + ", получили "
            + sha256_hex(std::string(10, 'z')));
}

TEST_F(StorageFetch, RefusesBeforeAnyRequest)
{
    auto digest = sha256_hex("");
    EXPECT_EQ(runtime.run(fetch_storage_bytes("http://127.0.0.1/x", digest, 10)).error(),
        "Storage URL is not https");
    EXPECT_TRUE(runtime.run(fetch_storage_bytes("not a url", digest, 10))
                    .error()
                    .starts_with("Invalid storage URL: "));
    // Too short, too long, then two of the right length 64 that hold a character outside the hex
    // digits.
    for (auto bad : { std::string(63, 'a'), std::string(65, 'a'), " " + std::string(63, 'a'),
             std::string(63, 'a') + "g" })
        EXPECT_EQ(fetch("/blob/1", bad, 10).error(), "Invalid SHA-256: " + bad);
    // The redirect is reported, not followed to /blob/1.
    EXPECT_EQ(fetch("/moved", digest, 10).error(), "HTTP 302");
    // Without `settings` the system's trust store applies, which does not know the test
    // certificate.
    auto untrusted = runtime.run(fetch_storage_bytes(server->url("/blob/1"), digest, 10));
    ASSERT_FALSE(untrusted.has_value());
    EXPECT_TRUE(untrusted.error().starts_with("Download failed: ")) << untrusted.error();
    EXPECT_EQ(untrusted.error().find("/blob/1"), std::string::npos);
}
