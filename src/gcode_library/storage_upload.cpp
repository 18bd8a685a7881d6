/*
 * Encrypts a file and sends it to storage at the same time, without holding the whole container in
 * memory. put_ciphertext starts two tasks joined by a BodyChannel: on the blocking pool the
 * encryptor reads through VerifiedFile and pushes pieces through BodyWriter, while the HTTP client
 * pulls them out through BodyStream. Each side must be able to end the other: the encryptor by
 * sender_done or a Failure item, the sender by close. Once both have ended, put_ciphertext picks
 * the error that best explains the outcome.
 */
#include "src/gcode_library/storage_upload.hpp"

#include "src/gcode_library/cancel.hpp"
#include "src/gcode_library/digest.hpp"
#include "src/gcode_library/reply.hpp"
#include "src/gcode_library/source.hpp"

#include "libs/common/owner_only_write/owner_only_write.hpp"
#include "libs/common/text/text.hpp"
#include "libs/common/unique_fd/unique_fd.hpp"

#include "framework/net/async.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <openssl/crypto.h>

#include <cstring>

namespace kelvora::gcode_library {

namespace net = framework::net;

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to be
// freed.
StorageUpload::~StorageUpload()
{
    OPENSSL_cleanse(data_key.data(), data_key.size());
    OPENSSL_cleanse(salt.data(), salt.size());
}

// Blocks the encryptor while two items are queued, so a slow network holds back the reading of the
// file instead of filling memory. Returns false once the channel is closed, and the item is then
// dropped.
bool BodyChannel::push(Item item)
{
    std::function<void()> wake;
    {
        std::unique_lock guard(m_lock);
        m_room.wait(guard, [this] { return m_closed || m_items.size() < 2; });
        if (m_closed)
            return false;
        m_items.push_back(std::move(item));
        // Copied under the lock but called after it is released, so that a wake leading straight
        // back into take() does not meet a lock held here.
        wake = m_wake;
    }
    if (wake)
        wake();
    return true;
}

void BodyChannel::sender_done()
{
    std::function<void()> wake;
    {
        std::scoped_lock guard(m_lock);
        // Items still queued are not lost: take() looks at the queue first and reports End only
        // when it is empty.
        m_sender_done = true;
        wake = m_wake;
    }
    if (wake)
        wake();
}

// Never blocks, as it serves the HTTP client's side: an empty queue gives Wait, and the waker
// tells the client when to pull again.
BodyChannel::Take BodyChannel::take()
{
    std::scoped_lock guard(m_lock);
    if (m_items.empty())
        return m_sender_done ? Take(End {}) : Take(Wait {});
    auto item = std::move(m_items.front());
    m_items.pop_front();
    m_room.notify_all();
    if (auto* piece = std::get_if<std::string>(&item))
        return std::move(*piece);
    return std::get<Failure>(std::move(item));
}

void BodyChannel::set_waker(std::function<void()> wake)
{
    std::scoped_lock guard(m_lock);
    // Items pushed before this call woke nobody; they stay queued for the next take().
    m_wake = std::move(wake);
}

// Drops what is queued and frees a push that waits for room, which then returns false. Both send()
// and ~BodyStream come here; a second call changes nothing, because push adds nothing after the
// first.
void BodyChannel::close()
{
    std::scoped_lock guard(m_lock);
    m_closed = true;
    m_items.clear();
    m_room.notify_all();
}

namespace {

    constexpr char kChanged[] = "the file changed after it was hashed";

    // The request body: pieces from the channel, an error item fails the body,
    // the sender's end ends it.
    class BodyStream final : public net::BodySource {
    public:
        explicit BodyStream(std::shared_ptr<BodyChannel> channel)
            : m_channel(std::move(channel))
        {
        }
        // If the client drops the body before its end, this keeps the encryptor from waiting for
        // room forever.
        ~BodyStream() override { m_channel->close(); }

        void attach(std::function<void()> wake) override { m_channel->set_waker(std::move(wake)); }

        Pull pull(std::span<char> out) override
        {
            // A loop rather than an if, so an empty piece is passed over instead of being handed
            // out as zero bytes of data.
            while (m_at == m_piece.size()) {
                auto next = m_channel->take();
                if (std::holds_alternative<BodyChannel::Wait>(next))
                    return Wait {};
                if (std::holds_alternative<BodyChannel::End>(next))
                    return End {};
                if (auto* failure = std::get_if<BodyChannel::Failure>(&next))
                    return Fail { failure->text };
                m_piece = std::move(std::get<std::string>(next));
                m_at = 0;
            }
            // One piece may serve several pulls: 100,000 bytes into spans of 16,384 take six full
            // pulls and a last one of 1,696.
            auto size = std::min(out.size(), m_piece.size() - m_at);
            std::memcpy(out.data(), m_piece.data() + m_at, size);
            m_at += size;
            return Data { size };
        }

    private:
        std::shared_ptr<BodyChannel> m_channel;
        std::string m_piece;
        std::size_t m_at { 0 };
    };

    // The file as the container's source, hashed again on the way: reading past
    // the hashed size, ending short of it, or ending with another digest fails
    // the read, so the last segment is never written for changed content.
    class VerifiedFile final : public zrn_format::Source {
    public:
        VerifiedFile(UniqueFd fd, std::string sha256, std::uint64_t size)
            : m_fd(std::move(fd))
            , m_sha256(std::move(sha256))
            , m_size(size)
        {
        }

        std::expected<std::size_t, std::string> read(std::span<std::uint8_t> into) override
        {
            // Once a change is found, each further read fails too, so the container cannot be
            // completed by trying again.
            if (changed)
                return std::unexpected(kChanged);
            // The end has been checked already; going on would call hex() a second time on a
            // finished digest.
            if (m_ended)
                return 0;
            auto got = read_some(m_fd.get(), into.data(), into.size());
            if (!got)
                return std::unexpected(os_error_text(got.error()));
            m_count += *got;
            m_digest.update(into.first(*got));
            // With a hashed size of 1,000, reaching 1,001 fails at once, an end at 900 fails on
            // the count, and an end at 1,000 fails only when the digest differs. The order
            // matters: hex() ends the digest, so it is reached only at the end of the file and
            // with the right count.
            if (m_count > m_size || (*got == 0 && (m_count != m_size || m_digest.hex() != m_sha256))) {
                changed = true;
                return std::unexpected(kChanged);
            }
            m_ended = *got == 0;
            return *got;
        }

        bool changed { false };

    private:
        UniqueFd m_fd;
        std::string m_sha256;
        std::uint64_t m_size;
        std::uint64_t m_count { 0 };
        bool m_ended { false };
        Sha256 m_digest;
    };

    // The container writer's sink: each piece goes into the channel whole.
    class BodyWriter final : public zrn_format::Sink {
    public:
        BodyWriter(StorageUpload const& upload, BodyChannel& channel, Emit const& emit)
            : m_upload(upload)
            , m_channel(channel)
            , m_emit(emit)
            , m_rule(upload.expected_size)
        {
        }

        std::expected<void, std::string> write_all(std::span<std::uint8_t const> bytes) override
        {
            // Checked once for each piece, so a cancel takes effect at the next write, not in the
            // middle of one; a push already waiting for room finishes first.
            if (is_cancelled(m_upload.sha256))
                return std::unexpected("upload cancelled");
            // encrypt_into_channel searches the error for exactly this text to recognise a closed
            // channel; change both together.
            if (!m_channel.push(std::string(bytes.begin(), bytes.end())))
                return std::unexpected("upload stream closed");
            m_done += bytes.size();
            if (m_rule.due(m_done))
                m_emit(Progress { m_upload.sha256, "uploading", m_done, m_upload.expected_size });
            return {};
        }

    private:
        StorageUpload const& m_upload;
        BodyChannel& m_channel;
        Emit const& m_emit;
        StepRule m_rule;
        std::uint64_t m_done { 0 };
    };

    // `failure` stays empty for a 2xx answer and also when no head arrived, so `head` has to be
    // checked first.
    struct Sent {
        net::HeadResult head;
        std::string failure; // "HTTP …" for an answer outside 2xx
    };

    // Closes the channel however the request ended. Without that, an encryptor blocked in push
    // would never return, and put_ciphertext, which waits for both tasks, would hang.
    framework::Task<Sent> send(HttpClient client, net::Request request, std::shared_ptr<BodyChannel> channel)
    {
        auto transfer = client.start(std::move(request));
        auto waiting = net::async_head(transfer, boost::asio::use_awaitable);
        auto head = co_await std::move(waiting);
        Sent sent;
        sent.head = std::move(head);
        if (sent.head && (sent.head->status < 200 || sent.head->status > 299)) {
            auto reading = read_failure(transfer, sent.head->status);
            sent.failure = co_await std::move(reading);
        }
        // The answer is in: the body takes nothing more, so the encryptor ends.
        channel->close();
        co_return sent;
    }

}

// Returns the bytes written, Failed with a text for the user, or Closed when the sending side
// stopped first. Closed carries no text because the reason lies in the storage's answer, which
// only put_ciphertext sees.
std::expected<std::uint64_t, UploadAbort> encrypt_into_channel(
    StorageUpload const& upload, BodyChannel& channel, Emit const& emit)
{
    auto file = open_source(upload.path);
    if (!file)
        return std::unexpected(Failed { std::move(file.error()) });
    VerifiedFile source(std::move(file->fd), upload.sha256, upload.plain_size);
    BodyWriter sink(upload, channel, emit);
    auto written = zrn_format::encrypt_stream(upload.data_key, upload.salt, kSegmentSize, source, sink);
    if (written)
        return *written;
    auto text = zrn_format::display(written.error());
    // A changed file takes precedence over a closed channel, since it is the cause the user can
    // act on.
    if (!source.changed && text.find("upload stream closed") != std::string::npos)
        return std::unexpected(Closed {});
    auto message = source.changed ? "The file " + text::lossy(upload.path) + " changed after it was hashed"
                                  : "Encryption failed: " + text;
    // Makes the request body fail rather than end, so the client does not take the part sent so
    // far for the whole. On a closed channel the push does nothing, and the returned error still
    // carries the message.
    channel.push(BodyChannel::Failure { message });
    return std::unexpected(Failed { message });
}

framework::Task<framework::Result<void>> put_ciphertext(
    HttpClient client, std::shared_ptr<StorageUpload const> upload, Emit emit)
{
    using namespace boost::asio::experimental::awaitable_operators;
    auto channel = std::make_shared<BodyChannel>();

    // Holds its own shares of `upload` and `channel`, because encrypt_into_channel and the objects
    // it creates keep plain references to them.
    auto encrypt = [upload, channel, emit]() -> std::expected<std::uint64_t, UploadAbort> {
        // A destructor, so that sender_done is called on each way out, exceptions included;
        // otherwise the body would answer Wait for good once the queue is empty.
        struct Done {
            BodyChannel& channel;
            ~Done() { channel.sender_done(); }
        } done { *channel };
        return encrypt_into_channel(*upload, *channel, emit);
    };
    net::Request request;
    request.method = "PUT";
    request.url = upload->url;
    request.headers.emplace_back("Content-Type", "application/octet-stream");
    request.body = std::make_shared<BodyStream>(channel);
    request.length = upload->expected_size;

    auto encryptor = framework::blocking(std::move(encrypt));
    auto sender = send(std::move(client), std::move(request), channel);
    // The two must run side by side: push blocks after two items until the sender takes one, and
    // the sender has nothing to send without the encryptor. Errors inside the results do not
    // cancel the other task; only an exception does.
    auto both = std::move(encryptor) && std::move(sender);
    std::expected<std::uint64_t, UploadAbort> encrypted;
    Sent sent;
    try {
        auto results = co_await std::move(both);
        encrypted = std::move(std::get<0>(results));
        sent = std::move(std::get<1>(results));
    } catch (std::exception const& error) {
        co_return std::unexpected(std::string("Encryption task failed: ") + error.what());
    }

    // An encryptor failure is reported first, because it also breaks the request and would
    // otherwise show up as a network error. Closed is passed over here: with a 403 from storage
    // the user sees "HTTP 403: " and the body, and only a 2xx answer leads to the "closed the body
    // early" text below.
    if (!encrypted)
        if (auto* failed = std::get_if<Failed>(&encrypted.error()))
            co_return std::unexpected(failed->text);
    if (!sent.head)
        co_return std::unexpected("Upload failed: " + net::describe(sent.head.error()));
    if (!sent.failure.empty())
        co_return std::unexpected(sent.failure);
    if (!encrypted)
        co_return std::unexpected("Upload failed: the storage closed the body early");
    // Finalize reports `expected_size` to the hub, so a container of another length must not get
    // that far.
    if (*encrypted != upload->expected_size)
        co_return std::unexpected("Ciphertext size mismatch: wrote " + std::to_string(*encrypted)
            + ", expected " + std::to_string(upload->expected_size));
    co_return framework::Result<void> {};
}

}
