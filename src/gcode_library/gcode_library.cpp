/*
 * Takes a local file through hashing, registration with the hub, encrypted storage and finalize,
 * stopping at the first step that fails. upload_gcode_asset checks the name and the token, hashes
 * on the blocking pool, then hands over to a chain of coroutines that share one HTTP client setup
 * and one StorageUpload. The digest from that first pass is the file's id from then on: it names
 * the finalize URL, keys the cancel set and is checked again while encrypting. Failures travel as
 * text in framework::Result, and the hub gets the data key only after storage has accepted the
 * ciphertext.
 */
#include "src/gcode_library/gcode_library.hpp"
#include "framework/core/result.hpp"

#include "src/gcode_library/cancel.hpp"
#include "src/gcode_library/digest.hpp"
#include "src/gcode_library/reply.hpp"
#include "src/gcode_library/source.hpp"
#include "src/gcode_library/storage_upload.hpp"

#include "libs/common/text/text.hpp"
#include "libs/common/unique_fd/unique_fd.hpp"
#include "src/http_client/http_client.hpp"

#include "framework/core/args.hpp"

#include "framework/net/async.hpp"
#include "framework/net/fields.hpp"
#include "framework/net/url.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <vector>

namespace kelvora::gcode_library {

namespace net = framework::net;

namespace {

    // Covers the long storage upload as well as the two short JSON calls, since all three use the
    // same client.
    constexpr std::chrono::seconds kTimeout { 1800 };
    constexpr std::size_t kHashRead = 1048576;
    constexpr char kApp[] = "KelvoraHub";

    // `plain_size` counts the bytes that went into the digest, not the size seen at opening, so
    // the pair stays consistent even if the file shrank in between.
    struct Hashed {
        std::string sha256;
        std::uint64_t plain_size { 0 };
    };

    // Hashes the open file in 1 MiB reads, with "hashing" progress against
    // `size`, and stops at `size`: a file that grows without end (a log being
    // written) still ends, and the encryptor refuses whatever follows.
    std::expected<Hashed, int> hash_file(int fd, std::uint64_t size, Emit const& emit)
    {
        std::vector<std::uint8_t> buffer(kHashRead);
        Sha256 digest;
        StepRule rule(size);
        Hashed hashed;
        // An empty file skips the loop: it gets the digest of no bytes and sends no "hashing"
        // event.
        while (hashed.plain_size < size) {
            // Never asks for more than is left: 2,500,000 bytes are read as 1,048,576, 1,048,576
            // and 402,848. A short read only adds another turn.
            auto want
                = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - hashed.plain_size));
            auto got = TRY(read_some(fd, buffer.data(), want));
            // The file is now shorter than `size`; the bytes counted so far become its plain size.
            if (got == 0)
                break;
            digest.update(std::span(buffer).first(got));
            hashed.plain_size += got;
            if (rule.due(hashed.plain_size))
                emit(Progress { "", "hashing", hashed.plain_size, size });
        }
        hashed.sha256 = digest.hex();
        return hashed;
    }

    // Runs on the blocking pool. `source` owns the descriptor for as long as hash_file reads from
    // it, and an errno becomes the "Cannot read" text here, where the path is known.
    framework::Result<Hashed> hash_path(std::string const& path, Emit const& emit)
    {
        auto source = TRY(open_source(path));
        auto hashed = hash_file(source.fd.get(), source.size, emit);
        if (!hashed)
            return std::unexpected(cannot_read(path, hashed.error()));
        return *hashed;
    }

    std::string bearer(std::string const& token) { return "Bearer " + token; }

    // Keeps the transfer next to its head because the body is still unread; a caller that needs it
    // passes the transfer to read_body.
    struct Answer {
        net::Transfer transfer;
        net::Head head;
    };

    // POSTs a JSON body with the hub request headers and waits for a 2xx answer
    // head; fails with `failed` and the client's text, or "HTTP <status>: <body>".
    framework::Task<framework::Result<Answer>> post_to_hub(HttpClient const& client, std::string url,
        std::string const& token, std::string body, char const* failed)
    {
        net::Request request;
        request.method = "POST";
        request.url = std::move(url);
        request.headers = {
            { "Authorization", bearer(token) },
            { "Origin", kApp },
            { "x-app-source", kApp },
            { "Content-Type", "application/json" },
        };
        // Must come before the move below, which leaves `body` without its text.
        request.length = body.size();
        request.body = std::make_shared<std::string const>(std::move(body));
        auto transfer = client.start(std::move(request));
        auto waiting = net::async_head(transfer, boost::asio::use_awaitable);
        auto head = co_await std::move(waiting);
        // Only a request that got no answer carries the `failed` prefix. A status such as 409
        // comes back as "HTTP 409: " and the body, without "Register failed: " in front.
        if (!head)
            co_return std::unexpected(failed + net::describe(head.error()));
        if (head->status < 200 || head->status > 299) {
            auto reading = read_failure(transfer, head->status);
            auto failure = co_await std::move(reading);
            co_return std::unexpected(std::move(failure));
        }
        auto answer = Answer { std::move(transfer), std::move(*head) };
        co_return answer;
    }

    // `upload_url` is none both when the field is missing and when it is null; whether that
    // matters depends on `status`, so register_and_store decides.
    struct RegisterReply {
        std::string status;
        std::optional<std::string> upload_url;
    };

    // Turns each malformed reply into text instead of letting a JSON exception leave the
    // coroutine: "[]" gives "invalid type: array, expected struct RegisterReply". Fields other
    // than the two read here are ignored.
    framework::Result<RegisterReply> parse_register_reply(std::string const& body)
    {
        try {
            auto json = nlohmann::json::parse(body);
            if (!json.is_object())
                return std::unexpected(
                    "invalid type: " + std::string(json.type_name()) + ", expected struct RegisterReply");
            if (!json.contains("status"))
                return std::unexpected("missing field `status`");
            RegisterReply reply;
            // A status that is not a string throws here and ends in the catch below, as does an
            // `upload_url` of the wrong type.
            reply.status = json.at("status").get<std::string>();
            if (auto url = json.find("upload_url"); url != json.end() && !url->is_null())
                reply.upload_url = url->get<std::string>();
            return reply;
        } catch (nlohmann::json::exception const& error) {
            return std::unexpected(framework::args::detail::json_error_message(error.what()));
        }
    }

    std::string base64(std::span<std::uint8_t const> bytes)
    {
        // Four characters for each started group of three bytes: 32 bytes give 4 * (34 / 3) = 44.
        // EVP_EncodeBlock also writes a NUL after the text, which lands on the string's own
        // terminator.
        std::string text(4 * ((bytes.size() + 2) / 3), '\0');
        EVP_EncodeBlock(
            reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
        return text;
    }

}

nlohmann::json UploadOutcome::to_json() const
{
    // `cipher_size` is written as null rather than left out, so the object has the same four keys
    // for each outcome.
    return { { "sha256", sha256 }, { "plain_size", plain_size },
        { "cipher_size", cipher_size ? nlohmann::json(*cipher_size) : nlohmann::json(nullptr) },
        { "existed", existed } };
}

framework::Result<std::string> file_name_of(std::string const& path)
{
    // A name that text::lossy would change is refused rather than altered: it goes into the
    // register body as it is, and nlohmann's dump throws on invalid UTF-8.
    auto last = text::last_component(path);
    if (!last || text::lossy(*last) != *last)
        return std::unexpected("Invalid file path: " + text::lossy(path));
    return std::string(*last);
}

// Both hub calls build their URL here, so the host check runs before the bearer token, or later
// the data key, is sent. `path` must begin with "/", because the base loses its trailing ones.
framework::Result<std::string> api_endpoint(
    std::string const& api_base, std::string_view path, std::string_view hub_host)
{
    auto url = net::parse_url(api_base);
    if (!url)
        return std::unexpected("Invalid API base: " + url.error());
    if (url->host_kind == net::Url::HostKind::None || url->host.empty())
        return std::unexpected("Invalid API base: missing host");
    // The host must equal `hub_host` exactly; a subdomain of it is refused too.
    if (url->scheme != "https" || url->host != hub_host)
        return std::unexpected("Upload blocked: " + api_base + " is not the Kelvora API");
    auto base = std::string_view(api_base);
    // A base ending in "//" loses both slashes, so the joined URL has one slash before `path`.
    while (base.ends_with('/'))
        base.remove_suffix(1);
    return std::string(base) + std::string(path);
}

// Unlike the API base, the storage URL may name any host: the hub chooses it, and the PUT that
// goes there carries no bearer token.
framework::Result<std::string> storage_endpoint(std::string const& url)
{
    auto parsed = net::parse_url(url);
    if (!parsed)
        return std::unexpected("Invalid upload URL: " + parsed.error());
    if (parsed->scheme != "https")
        return std::unexpected("Upload blocked: " + url + " is not https");
    return url;
}

namespace {

    // Steps 6 to 8: storage upload, "finalizing", finalize.
    framework::Task<framework::Result<void>> store_and_finalize(HttpClient client,
        std::shared_ptr<StorageUpload const> upload, std::string api_base, std::string token, Emit emit,
        std::string hub_host)
    {
        // Finalize must wait for this result: it tells the hub that a container of this size is
        // stored and hands over its key, so a failed or cancelled upload returns first.
        auto storing = put_ciphertext(client, upload, emit);
        auto stored = co_await std::move(storing);
        if (!stored)
            co_return stored;
        emit(Progress { upload->sha256, "finalizing", upload->expected_size, upload->expected_size });

        // Checks the base again although registration already did, since this URL is about to
        // receive the data key.
        auto url = CO_TRY(api_endpoint(api_base, "/api/v1/gcode/" + upload->sha256 + "/finalize", hub_host));
        nlohmann::ordered_json body {
            { "cipher_size", upload->expected_size },
            { "dek", base64(upload->data_key) },
            { "salt", base64(upload->salt) },
        };
        auto text = body.dump();
        // post_to_hub takes the client and the token by reference; both live in this coroutine's
        // frame, which stays in place until the await below ends.
        auto posting = post_to_hub(client, std::move(url), token, std::move(text), "Finalize failed: ");
        auto answer = co_await std::move(posting);
        // A 2xx head is enough; the body of the finalize answer is not read.
        if (!answer)
            co_return std::unexpected(std::move(answer.error()));
        co_return framework::Result<void> {};
    }

}

namespace {

    // Step 4 up to the reply: the hub's answer to the file's registration.
    framework::Task<framework::Result<RegisterReply>> register_file(
        HttpClient client, std::string url, std::string token, std::string body)
    {
        auto registering = post_to_hub(client, std::move(url), token, std::move(body), "Register failed: ");
        auto registered = co_await std::move(registering);
        if (!registered)
            co_return std::unexpected(std::move(registered.error()));
        // `registered` has to stay alive across the await, as read_body works on the transfer
        // inside it.
        auto reading = read_body(registered->transfer);
        auto reply_text = co_await std::move(reading);
        if (!reply_text)
            co_return std::unexpected("Register reply is not readable: " + reply_text.error());
        auto reply = parse_register_reply(*reply_text);
        if (!reply)
            co_return std::unexpected("Register reply is not readable: " + reply.error());
        co_return reply;
    }

    // Steps 3 to 10, once the file is hashed.
    framework::Task<framework::Result<UploadOutcome>> register_and_store(std::string path, std::string name,
        Hashed hashed, std::string api_base, std::string auth_token, Emit emit, UploadSettings settings)
    {
        UploadOutcome outcome;
        outcome.sha256 = hashed.sha256;
        outcome.plain_size = hashed.plain_size;

        auto client = CO_TRY(http_client(kTimeout));
        client.options.ca_file = settings.ca_file;

        // Fails on a wrong API base before anything is sent.
        auto register_url = CO_TRY(api_endpoint(api_base, "/api/v1/gcode/register", settings.hub_host));
        auto register_body = nlohmann::ordered_json::object();
        register_body["filename"] = name;
        register_body["plain_size"] = outcome.plain_size;
        register_body["segment_size"] = kSegmentSize;
        register_body["sha256"] = outcome.sha256;
        auto registering = register_file(client, std::move(register_url), auth_token, register_body.dump());
        auto reply = co_await std::move(registering);
        if (!reply)
            co_return std::unexpected(std::move(reply.error()));
        // The hub already holds this content: no key is made, nothing goes to storage, and
        // `cipher_size` stays none.
        if (reply->status == "exists") {
            outcome.existed = true;
            co_return outcome;
        }
        // Each status other than "exists" means that the file is wanted, which needs a URL to send
        // it to.
        if (!reply->upload_url)
            co_return std::unexpected("Register reply has no upload URL");
        auto storage_url = CO_TRY(storage_endpoint(*reply->upload_url));

        // Shared because the encryptor on the pool and the coroutines here both use it; the key
        // and salt are wiped when the last of them lets go.
        auto upload = std::make_shared<StorageUpload>();
        // Both are drawn fresh for each upload. RAND_bytes returns 1 on success; with any other
        // result the buffers hold no usable key, so the upload ends here.
        if (RAND_bytes(upload->data_key.data(), upload->data_key.size()) != 1
            || RAND_bytes(upload->salt.data(), upload->salt.size()) != 1)
            co_return std::unexpected("Encryption failed: no random key material");
        upload->url = std::move(storage_url);
        upload->path = path;
        upload->sha256 = outcome.sha256;
        upload->plain_size = outcome.plain_size;
        // Worked out before encryption starts, because the PUT needs its length up front. The same
        // number is the progress total and the `cipher_size` given to finalize, and put_ciphertext
        // compares the bytes written with it.
        upload->expected_size = zrn_format::container_size(outcome.plain_size, kSegmentSize);

        auto stage = store_and_finalize(client, upload, api_base, auth_token, emit, settings.hub_host);
        auto stored = co_await std::move(stage);
        // Runs before the result is looked at, so success, failure and cancel all clear the mark.
        // A mark left behind would stop the next upload of the same file at its first piece.
        forget_cancelled(outcome.sha256);
        if (!stored)
            co_return std::unexpected(std::move(stored.error()));
        outcome.cipher_size = upload->expected_size;
        co_return outcome;
    }

}

// Runs the cheap checks before the hashing, so a bad path or token fails without reading the file.
// No progress event carries the id until the hash is known; from then on the id is the digest.
framework::Task<framework::Result<UploadOutcome>> upload_gcode_asset(
    std::string path, std::string api_base, std::string auth_token, Emit emit, UploadSettings settings)
{
    auto name = CO_TRY(file_name_of(path));
    // The page's token goes into a header: one with a line break would add
    // headers of its own. (Named locals: GCC 12 loses the check when the
    // header text is a temporary of an if-statement's initialiser here.)
    auto authorization = bearer(auth_token);
    auto checked = net::check_header("Authorization", authorization);
    if (!checked)
        co_return std::unexpected(std::move(checked.error()));
    // Captures copies of `path` and `emit`: the work runs on another thread, and both originals
    // are still needed for the later steps.
    auto hashing = framework::blocking_checked(
        "Hashing task failed: ", [path, emit] { return hash_path(path, emit); });
    auto hashed = co_await std::move(hashing);
    if (!hashed)
        co_return std::unexpected(std::move(hashed.error()));
    // The last use of the parameters, so they move into the next coroutine, which takes them by
    // value and owns them while it is suspended.
    auto rest = register_and_store(std::move(path), std::move(name), std::move(*hashed), std::move(api_base),
        std::move(auth_token), std::move(emit), std::move(settings));
    co_return co_await std::move(rest);
}

}
