/*
 * Downloads one file into memory and releases the bytes only after their SHA-256 matches. URL and
 * digest are checked first, so bad arguments fail before a connection opens. Pieces are then drawn
 * one at a time, counted against the cap, hashed and appended. Failures come back as the error
 * text of the result, and the partial body is dropped with the coroutine.
 */
#include "src/storage_fetch/storage_fetch.hpp"
#include "framework/core/result.hpp"

#include "src/download/download.hpp"

#include "framework/core/log.hpp"
#include "framework/net/url.hpp"
#include "libs/common/text/text.hpp"

#include <openssl/evp.h>

#include <memory>

namespace kelvora::storage_fetch {

namespace net = framework::net;

namespace {

    struct DigestDeleter {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };

    std::expected<std::string, std::string> expected_sha256(std::string const& text)
    {
        // Folds upper case to lower ('A' 65 + 32 = 'a' 97), so an upper-case digest still equals
        // the computed one in the plain string comparison at the end.
        std::string lower;
        for (char c : text)
            lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        if (lower.size() != 64 || lower.find_first_not_of("0123456789abcdef") != std::string::npos)
            return std::unexpected("Invalid SHA-256: " + text);
        return lower;
    }

}

boost::asio::awaitable<std::expected<std::string, std::string>> fetch_storage_bytes(
    std::string url, std::string sha256, std::uint64_t max_bytes, Settings settings)
{
    auto parsed = net::parse_url(url);
    if (!parsed)
        co_return std::unexpected("Invalid storage URL: " + parsed.error());
    if (parsed->scheme != "https")
        co_return std::unexpected("Storage URL is not https");
    auto expected = CO_TRY(expected_sha256(sha256));
    // A caller can lower the limit but not raise it: 5000 stays 5000, ~0 becomes 33554432.
    auto cap = std::min(max_bytes, kHardCap);
    auto too_large = "File too large: over " + std::to_string(cap) + " bytes";

    net::Options options;
    options.connect_timeout = std::chrono::seconds(15);
    options.total_timeout = std::chrono::seconds(300);
    options.ca_file = settings.ca_file;
    net::Request request;
    request.url = parsed->href();
    auto started = co_await download::start(std::move(request), options);
    if (!started)
        co_return std::unexpected(started.error());
    // Both names refer into `started`, which must outlive the loop below.
    auto& [transfer, head] = *started;
    // A chunked answer declares no length, so the loop has to count as well.
    if (head.content_length && *head.content_length > cap)
        co_return std::unexpected(too_large);

    std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
        co_return std::unexpected("Download interrupted: no SHA-256");
    std::string body;
    for (;;) {
        auto piece = co_await download::next_piece(transfer);
        if (!piece)
            co_return std::unexpected(piece.error());
        // An empty optional marks the end of the body, unlike an error.
        if (!*piece)
            break;
        // Checked before appending, so `body` stays within the cap; exactly cap bytes pass.
        if (body.size() + (*piece)->size() > cap)
            co_return std::unexpected(too_large);
        EVP_DigestUpdate(digest.get(), (*piece)->data(), (*piece)->size());
        body += framework::net::text_of(**piece);
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), value, &length);
    auto computed = text::hex({ value, length });
    if (computed != expected) {
        framework::log::record(framework::log::Level::Warn, "kelvora_hub_lib::storage_fetch",
            "Файл хранилища: SHA-256 не совпал, ждали {}, получили {}", expected, computed);
        co_return std::unexpected("SHA-256 mismatch");
    }
    co_return body;
}

}
