/*
 * Streams a file to a printer as one multipart POST whose body is fed by separate chunk calls.
 * printer_upload_open registers the upload and spawns a detached task that races the request
 * against cancellation and a watchdog. printer_upload_chunk pushes bytes into a one-slot channel
 * that BodyStream empties as the HTTP client pulls, and printer_upload_finish drops the slot's
 * sender so that the body can end, then waits for the result. Progress is shared by BodyStream,
 * which counts bytes, and the watchdog, which reads count and idle time. Open has to succeed
 * first, because the chunk and finish calls look the id up in http.uploads.
 */
#include "src/printer_http/upload.hpp"
#include "framework/core/result.hpp"

#include "src/printer_http/request.hpp"

#include "framework/net/async.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstring>
#include <deque>
#include <random>

namespace kelvora::printer_http {

namespace net = framework::net;

namespace {

    // Caps the file bytes handed over by one pull, so a large chunk counts as progress in steps:
    // 150000 bytes go out as 65536, 65536 and 18928 when the output span is large enough.
    constexpr std::size_t kPieceLimit = 65536;
    constexpr auto kMessageGap = std::chrono::milliseconds(200);
    // The most of a refusal's body that is read and shown; the rest is never read.
    constexpr std::size_t kErrorBodyLimit = 65536;

    // Whole seconds are shown as seconds and the rest as milliseconds: 60000 gives "60s", 1500
    // gives "1500ms".
    std::string limit_text(std::chrono::milliseconds limit)
    {
        if (limit.count() % 1000 == 0)
            return std::to_string(limit.count() / 1000) + "s";
        return std::to_string(limit.count()) + "ms";
    }

    // Form-data names and file names escape quotes and line breaks.
    std::string form_escape(std::string_view text)
    {
        std::string out;
        // An unescaped quote would end the quoted name early, and a line break would start a new
        // header line inside the part.
        for (char c : text) {
            if (c == '"')
                out += "%22";
            else if (c == '\r')
                out += "%0D";
            else if (c == '\n')
                out += "%0A";
            else
                out += c;
        }
        return out;
    }

    // The body is not searched for the boundary, so its uniqueness rests on 24 random hex digits,
    // 96 bits in all.
    std::string random_boundary()
    {
        static constexpr char kHex[] = "0123456789abcdef";
        std::random_device random;
        std::string boundary = "----KelvoraHubBoundary";
        for (int i = 0; i < 24; ++i)
            boundary += kHex[random() & 15];
        return boundary;
    }

    // Latin-1 and ASCII bodies are widened to UTF-8; anything else is read as UTF-8.
    std::string body_text(net::Head const& head, std::string body)
    {
        std::string charset;
        // Names are compared exactly, so only a lower-case "content-type" matches. If several such
        // headers name a charset, the last one counts.
        for (auto const& [name, value] : head.headers) {
            if (name != "content-type")
                continue;
            auto at = value.find("charset=");
            if (at != std::string::npos) {
                // Skips the eight characters of "charset=", then cuts at the next parameter and
                // drops quotes: charset="ISO-8859-1"; x=1 becomes iso-8859-1.
                charset = value.substr(at + 8);
                charset = charset.substr(0, charset.find(';'));
                std::erase(charset, '"');
                std::ranges::transform(charset, charset.begin(),
                    [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            }
        }
        // A UTF-8 byte order mark outranks the declared charset and is cut from the text.
        bool bom = body.starts_with("\xEF\xBB\xBF");
        if (bom)
            return body.substr(3);
        if (charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252") {
            std::string out;
            for (unsigned char c : body) {
                if (c < 0x80) {
                    out += static_cast<char>(c);
                } else {
                    // A byte from 0x80 up becomes two: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29
                    // = 0xA9, the UTF-8 form of é.
                    out += static_cast<char>(0xC0 | (c >> 6));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
            return out;
        }
        // The round trip through JSON swaps invalid UTF-8 for the replacement character. Without
        // the replace handler, dump would throw on such bytes.
        return nlohmann::json::parse(
            nlohmann::json(body).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
            .get<std::string>();
    }

}

// Carries one result from the upload task to any number of waiters, whether they ask before or
// after it is set.
class OutcomeCell {
public:
    using Outcome = std::expected<void, std::string>;

    // The first outcome wins and later ones are dropped. Waiters are swapped out under the lock
    // but called after its release, so a waiter may use the cell again without deadlock. Reading
    // the value unlocked works because it does not change once set.
    void set(Outcome outcome)
    {
        std::vector<std::function<void(Outcome)>> waiters;
        {
            std::scoped_lock guard(m_lock);
            if (m_value)
                return;
            m_value = std::move(outcome);
            waiters.swap(m_waiters);
        }
        for (auto& waiter : waiters)
            waiter(*m_value);
    }

    // Has no effect when an outcome is already there, since set keeps the first.
    void writer_gone() { set(std::unexpected("Upload failed: the upload task ended unexpectedly")); }

    template <typename Token> auto async_wait(Token&& token)
    {
        // The captured pointer keeps the cell alive for as long as the wait is pending.
        auto self = shared();
        return net::detail::async_one_shot<Outcome>(
            std::forward<Token>(token),
            [self](auto complete) {
                // The check and the push_back share one lock hold, so a concurrent set either is
                // seen here or finds the waiter in the list. The lock is released before an
                // immediate completion.
                std::unique_lock guard(self->m_lock);
                if (self->m_value) {
                    auto value = *self->m_value;
                    guard.unlock();
                    complete(std::move(value));
                    return;
                }
                self->m_waiters.push_back(std::move(complete));
            },
            [] {}, [] { return Outcome(std::unexpected(kRequestAborted)); });
    }

    // Gives null for a cell that was not made by create, because only create fills m_self.
    std::shared_ptr<OutcomeCell> shared() { return m_self.lock(); }
    static std::shared_ptr<OutcomeCell> create()
    {
        auto cell = std::make_shared<OutcomeCell>();
        cell->m_self = cell;
        return cell;
    }

private:
    // Weak, because a strong pointer to itself would keep the cell from ever being freed.
    std::weak_ptr<OutcomeCell> m_self;
    std::mutex m_lock;
    std::optional<Outcome> m_value;
    std::vector<std::function<void(Outcome)>> m_waiters;
};

// Writes "ended unexpectedly" when the task goes away without an outcome.
class OutcomeWriter {
public:
    explicit OutcomeWriter(std::shared_ptr<OutcomeCell> cell)
        : m_cell(std::move(cell))
    {
    }
    // The move empties the source's pointer, so a moved-from writer reports nothing when
    // destroyed. This lets the writer be handed by value into the task.
    OutcomeWriter(OutcomeWriter&&) = default;
    ~OutcomeWriter()
    {
        if (m_cell)
            m_cell->writer_gone();
    }
    // Takes the cell out first, so the destructor then stays silent. It may be called once at
    // most, as a second call would go through a null pointer.
    void write(OutcomeCell::Outcome outcome) { std::exchange(m_cell, nullptr)->set(std::move(outcome)); }

private:
    std::shared_ptr<OutcomeCell> m_cell;
};

// A channel of file chunks with room for one. Senders wait for room; the
// receiver (the body stream, on the engine thread) never waits.
class ChunkChannel : public std::enable_shared_from_this<ChunkChannel> {
public:
    enum class Push { Pushed, Closed };
    // Nothing is buffered now, but a sender still exists and may bring more.
    struct Wait { };
    // The slot is empty and no sender is left, so no more bytes will come.
    struct End { };
    using Take = std::variant<std::string, Wait, End>;

    // Completes with Pushed once the chunk sits in the slot, which doesn't mean it was sent.
    // Completes with Closed when the receiver is gone. This delay is what holds the page back to
    // the printer's speed.
    template <typename Token> auto async_push(std::string chunk, Token&& token)
    {
        auto self = shared_from_this();
        // The ticket names this push, so that cancelling it can find and remove its entry in the
        // queue.
        auto ticket = std::make_shared<std::uint64_t>(0);
        {
            std::scoped_lock guard(m_lock);
            *ticket = ++m_next;
        }
        return net::detail::async_one_shot<std::expected<Push, std::string>>(
            std::forward<Token>(token),
            [self, ticket, chunk = std::move(chunk)](
                auto complete) mutable { self->push(*ticket, std::move(chunk), std::move(complete)); },
            [self, ticket] { self->leave(*ticket); },
            [] { return std::expected<Push, std::string>(std::unexpected(kRequestAborted)); });
    }

    // Empties the slot and refills it at once from the oldest waiting push. With A in the slot and
    // B and C queued, it returns A, moves B into the slot, completes B's push and leaves C
    // waiting. Pushes are thus queued only while the slot is full.
    Take take()
    {
        std::function<void(std::expected<Push, std::string>)> admitted;
        Take answer = Wait {};
        {
            std::scoped_lock guard(m_lock);
            if (m_slot) {
                answer = std::move(*m_slot);
                m_slot.reset();
                if (!m_pushers.empty()) {
                    m_slot = std::move(m_pushers.front().chunk);
                    admitted = std::move(m_pushers.front().done);
                    m_pushers.pop_front();
                }
            } else if (m_senders == 0) {
                // Reached only with an empty slot, so a chunk left by the last sender is still
                // delivered before the end.
                answer = End {};
            }
        }
        // Called outside the lock, because the completion may lead straight to another push on
        // this channel.
        if (admitted)
            admitted(Push::Pushed);
        return answer;
    }

    // A chunk pushed before the waker is set wakes nobody and stays in the slot until the next
    // take.
    void set_waker(std::function<void()> wake)
    {
        std::scoped_lock guard(m_lock);
        m_wake = std::move(wake);
    }

    void sender_added()
    {
        std::scoped_lock guard(m_lock);
        ++m_senders;
    }

    // The last drop wakes the reader so that it pulls again and sees End. Without this, a reader
    // that had answered Wait would not learn that the file is complete.
    void sender_dropped()
    {
        // Copied under the lock and called after it, since the woken side may call take, which
        // locks again.
        std::function<void()> wake;
        {
            std::scoped_lock guard(m_lock);
            if (--m_senders == 0)
                wake = m_wake;
        }
        if (wake)
            wake();
    }

    // Discards the buffered chunk and answers each queued push with Closed, so no chunk call is
    // left waiting for room that can't come. Later pushes see m_receiver_gone and close at once.
    void receiver_dropped()
    {
        std::deque<Pusher> pushers;
        {
            std::scoped_lock guard(m_lock);
            m_receiver_gone = true;
            m_slot.reset();
            pushers.swap(m_pushers);
        }
        for (auto& pusher : pushers)
            pusher.done(Push::Closed);
    }

private:
    struct Pusher {
        std::uint64_t ticket;
        std::string chunk;
        std::function<void(std::expected<Push, std::string>)> done;
    };

    // Ends in one of three ways: refused because the receiver is gone, stored in the slot, or
    // queued until take makes room.
    void push(
        std::uint64_t ticket, std::string chunk, std::function<void(std::expected<Push, std::string>)> done)
    {
        std::function<void()> wake;
        std::optional<Push> now;
        {
            std::scoped_lock guard(m_lock);
            if (m_receiver_gone) {
                // Also checking the queue keeps chunks in order, as a newcomer can't pass an
                // earlier push.
                now = Push::Closed;
            } else if (!m_slot && m_pushers.empty()) {
                m_slot = std::move(chunk);
                wake = m_wake;
                now = Push::Pushed;
            } else {
                // The callback moves into the queue and now stays empty, so it isn't called below;
                // take or receiver_dropped will call it.
                m_pushers.push_back({ ticket, std::move(chunk), std::move(done) });
            }
        }
        if (wake)
            wake();
        if (now)
            done(*now);
    }

    // Removes a cancelled push together with its chunk, so those bytes are not sent. A ticket that
    // is no longer queued was already admitted or refused, and nothing happens.
    void leave(std::uint64_t ticket)
    {
        std::scoped_lock guard(m_lock);
        std::erase_if(m_pushers, [ticket](auto const& p) { return p.ticket == ticket; });
    }

    // Guards all the fields below. Callbacks run only after it is released.
    std::mutex m_lock;
    std::optional<std::string> m_slot;
    std::deque<Pusher> m_pushers;
    std::uint64_t m_next { 0 };
    int m_senders { 0 };
    bool m_receiver_gone { false };
    std::function<void()> m_wake;
};

// The sending end; the channel closes when the last handle goes.
class ChunkSender {
public:
    // The count rises on construction and falls on destruction, so the channel can end only after
    // the object is gone. Chunk calls share one sender through shared_ptr, and one still in flight
    // therefore keeps the channel open after the slot is closed.
    explicit ChunkSender(std::shared_ptr<ChunkChannel> channel)
        : m_channel(std::move(channel))
    {
        m_channel->sender_added();
    }
    ~ChunkSender() { m_channel->sender_dropped(); }
    ChunkChannel& channel() { return *m_channel; }

private:
    std::shared_ptr<ChunkChannel> m_channel;
};

namespace {

    // The multipart body: the text fields and the file part's head, the file
    // bytes from the channel in pieces of at most 64 KiB, then the closing line.
    class BodyStream final : public net::BodySource {
    public:
        BodyStream(std::shared_ptr<ChunkChannel> channel, std::shared_ptr<Progress> progress,
            std::string prefix, std::string suffix)
            : m_channel(std::move(channel))
            , m_progress(std::move(progress))
            , m_prefix(std::move(prefix))
            , m_suffix(std::move(suffix))
        {
        }
        // When the HTTP client lets go of the body, for instance after an early answer, waiting
        // chunk calls are released with Closed.
        ~BodyStream() override { m_channel->receiver_dropped(); }

        void attach(std::function<void()> wake) override { m_channel->set_waker(std::move(wake)); }

        // Emits prefix, file bytes and suffix in that order, with a cursor for each. One call
        // returns bytes from a single source, so a short result doesn't mean the end.
        Pull pull(std::span<char> out) override
        {
            if (m_prefix_at < m_prefix.size())
                return copy(m_prefix, m_prefix_at, out);
            // Repeats after taking a chunk or reaching the file's end. An empty chunk is passed
            // over, because an empty Data result is not produced for it.
            for (;;) {
                if (m_file_done)
                    return m_suffix_at < m_suffix.size() ? copy(m_suffix, m_suffix_at, out) : Pull(End {});
                if (m_at < m_chunk.size()) {
                    auto size = std::min({ m_chunk.size() - m_at, kPieceLimit, out.size() });
                    // Counted before the copy, so bytes beyond the declared size fail the body
                    // instead of going out past the announced length.
                    if (auto advanced = m_progress->advance(size); !advanced)
                        return Fail { advanced.error() };
                    std::memcpy(out.data(), m_chunk.data() + m_at, size);
                    m_at += size;
                    return Data { size };
                }
                // Reached only when the current chunk is used up, which frees the slot for the
                // next push.
                auto next = m_channel->take();
                if (std::holds_alternative<ChunkChannel::Wait>(next))
                    return Wait {};
                if (std::holds_alternative<ChunkChannel::End>(next)) {
                    m_file_done = true;
                    continue;
                }
                m_chunk = std::move(std::get<std::string>(next));
                m_at = 0;
            }
        }

    private:
        // Advances the caller's cursor, so a prefix longer than the output span continues on the
        // next pull.
        static Pull copy(std::string const& from, std::size_t& at, std::span<char> out)
        {
            auto size = std::min(from.size() - at, out.size());
            std::memcpy(out.data(), from.data() + at, size);
            at += size;
            return Data { size };
        }

        std::shared_ptr<ChunkChannel> m_channel;
        std::shared_ptr<Progress> m_progress;
        std::string m_prefix;
        std::string m_suffix;
        std::size_t m_prefix_at { 0 };
        std::size_t m_suffix_at { 0 };
        std::string m_chunk;
        std::size_t m_at { 0 };
        bool m_file_done { false };
    };

    // Builds the headers and the framing text up front, so the total length is known while the
    // file itself is still to come.
    net::Request build_request(Url const& url, UploadMeta const& meta, net::Headers credentials,
        std::shared_ptr<ChunkChannel> channel, std::shared_ptr<Progress> progress)
    {
        auto boundary = random_boundary();
        std::string prefix;
        // Names are escaped because they stand inside quotes; values are part bodies and go in
        // unchanged.
        for (auto const& [name, value] : meta.fields) {
            prefix += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + form_escape(name)
                + "\"\r\n\r\n";
            prefix += value + "\r\n";
        }
        prefix += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\""
            + form_escape(meta.file_name) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
        // The leading line break ends the file part and isn't counted as file data.
        std::string suffix = "\r\n--" + boundary + "--\r\n";

        net::Request request;
        request.method = "POST";
        request.url = url.href();
        request.headers.emplace_back("content-type", "multipart/form-data; boundary=" + boundary);
        request.headers.insert(request.headers.end(), credentials.begin(), credentials.end());
        // Has to be computed before the strings are moved below. The boundary has 46 characters
        // and the suffix 54, so a 300-byte prefix and a 1000-byte file give 1354.
        request.length = prefix.size() + meta.size + suffix.size();
        request.body = std::make_shared<BodyStream>(
            std::move(channel), std::move(progress), std::move(prefix), std::move(suffix));
        return request;
    }

    // Returns only with an error; while the upload moves on it keeps sleeping, and the race
    // cancels it when another branch ends.
    boost::asio::awaitable<OutcomeCell::Outcome> watchdog(
        std::shared_ptr<Progress> progress, UploadLimits limits, framework::Clock const& clock)
    {
        // Checks at a quarter of the shorter limit but no more often than every 10 ms. The
        // defaults of 60 s and 300 s give 15 s, so a stall is noticed up to about 15 s after its
        // limit.
        auto tick = std::max(std::min(limits.stall, limits.answer) / 4, std::chrono::milliseconds(10));
        for (;;) {
            if (!co_await clock.sleep_until(clock.now() + tick))
                co_return std::unexpected(kRequestAborted);
            auto idle = progress->idle();
            // Idle time also grows while the page sends no chunks, so a slow feeder counts as a
            // stall too.
            if (progress->sent() < progress->total() && idle >= limits.stall)
                co_return std::unexpected("Upload stalled: no progress for " + limit_text(limits.stall));
            // Once all file bytes are counted, the longer wait for the answer applies, measured
            // from the last advance. An empty file is in this state from the start.
            if (progress->sent() >= progress->total() && idle >= limits.answer)
                co_return std::unexpected("Upload failed: the printer did not answer within "
                    + limit_text(limits.answer) + " after the last byte");
        }
    }

    // Any 2xx status is success and its body isn't read. Other statuses become an error text with
    // the code, the reason phrase and the start of the body.
    boost::asio::awaitable<OutcomeCell::Outcome> request_branch(
        Client client, net::Request request, Permit permit, CancelToken token)
    {
        auto response = co_await send(client, std::move(request), std::move(permit), token);
        if (!response)
            co_return std::unexpected("Upload failed: " + response.error());
        auto status = response->head.status;
        if (status >= 200 && status <= 299)
            co_return OutcomeCell::Outcome {};
        // If reading the body fails, the status is still reported, with empty text after the
        // colon.
        auto body = co_await read_all(response->transfer, kErrorBodyLimit, token);
        auto reason = reason_phrase(status);
        co_return std::unexpected("HTTP " + std::to_string(status) + " "
            + std::string(reason.empty() ? "<unknown status code>" : reason) + ": "
            + body_text(response->head, body ? std::move(*body) : std::string()));
    }

    // Runs the three branches together and turns the first to return into the outcome; the others
    // are cancelled.
    boost::asio::awaitable<OutcomeCell::Outcome> race(Client client, net::Request request, Permit permit,
        CancelToken token, std::shared_ptr<Progress> progress, UploadLimits limits,
        framework::Clock const& clock)
    {
        using namespace boost::asio::experimental::awaitable_operators;
        // Skips sending altogether when the upload was cancelled before the task got to run.
        if (token.cancelled())
            co_return std::unexpected(kRequestAborted);
        // The result index follows the operand order: 0 for cancellation, 1 for the watchdog, 2
        // for the request. An error outcome is an ordinary return value and ends the race too.
        auto result = co_await (async_wait_cancelled(token, boost::asio::use_awaitable)
            || watchdog(progress, limits, clock)
            || request_branch(std::move(client), std::move(request), std::move(permit), token));
        // The token is checked again because cancelling can also make the request branch fail
        // first, and the caller should then see the abort and not a network error.
        if (result.index() == 0 || token.cancelled())
            co_return std::unexpected(kRequestAborted);
        if (result.index() == 1)
            co_return std::get<1>(std::move(result));
        co_return std::get<2>(std::move(result));
    }

    // Owns the writer, so if the race throws, the writer's destructor still gives waiters an
    // outcome. The clock is held by reference and must outlive the task.
    boost::asio::awaitable<void> upload_task(Client client, net::Request request, Permit permit,
        CancelToken token, std::shared_ptr<Progress> progress, UploadLimits limits,
        framework::Clock const& clock, OutcomeWriter writer)
    {
        auto outcome = co_await on_own_strand(race(std::move(client), std::move(request), std::move(permit),
            std::move(token), std::move(progress), limits, clock));
        writer.write(std::move(outcome));
    }

}

// The idle time starts here, so the wait for the first file byte counts towards the stall limit.
Progress::Progress(std::uint64_t total, std::function<void(std::uint64_t, std::uint64_t)> callback,
    framework::Clock const& clock)
    : m_total(total)
    , m_callback(std::move(callback))
    , m_clock(clock)
    , m_last_activity(clock.now())
{
}

std::expected<void, std::string> Progress::advance(std::uint64_t bytes)
{
    // fetch_add returns the old count, so the bytes are added again to get this call's own total.
    auto sent = m_sent.fetch_add(bytes) + bytes;
    if (sent > m_total)
        return std::unexpected("Upload failed: more than the declared " + std::to_string(m_total) + " bytes");
    auto now = m_clock.now();
    {
        // A separate lock from the one around the callback, so idle doesn't have to wait while a
        // message is being delivered.
        std::scoped_lock guard(m_activity_lock);
        m_last_activity = now;
    }
    std::scoped_lock guard(m_message_lock);
    // With calls at 0, 150 and 210 ms, the first and third send a message and the second is
    // skipped. The call that reaches the total sends regardless of the gap, so the page sees
    // completion.
    if (!m_last_message || now - *m_last_message >= kMessageGap || sent == m_total) {
        m_last_message = now;
        // Runs under the message lock, which keeps messages from overlapping. The callback must
        // not call advance, as that would lock the same mutex again.
        m_callback(sent, m_total);
    }
    return {};
}

Clock::duration Progress::idle() const
{
    std::scoped_lock guard(m_activity_lock);
    return m_clock.now() - m_last_activity;
}

UploadSlot::UploadSlot(std::shared_ptr<OutcomeCell> outcome, std::shared_ptr<ChunkSender> sender)
    : m_outcome(std::move(outcome))
    , m_sender(std::move(sender))
{
}

// Returns a shared copy, or null once close has run.
std::shared_ptr<ChunkSender> UploadSlot::sender()
{
    std::scoped_lock guard(m_lock);
    return m_sender;
}

void UploadSlot::close()
{
    // Declared before the guard so that it is destroyed after the unlock. Dropping the last sender
    // runs the channel's waker, which should not happen under m_lock.
    std::shared_ptr<ChunkSender> dropped;
    std::scoped_lock guard(m_lock);
    dropped = std::move(m_sender);
}

boost::asio::awaitable<std::expected<void, std::string>> UploadSlot::outcome()
{
    // The cell keeps its value, so a chunk call and the finish call can both wait for the same
    // outcome.
    co_return co_await m_outcome->async_wait(boost::asio::use_awaitable);
}

std::expected<UploadMeta, std::string> UploadMeta::from_json(nlohmann::json const& json)
{
    // The order is that of the array form, where position i is read as kKeys[i].
    static constexpr char const* kKeys[]
        = { "id", "url", "fields", "fileName", "size", "authToken", "apiKey" };
    nlohmann::json from_array = nlohmann::json::object();
    if (json.is_array()) {
        if (json.size() > 7)
            return std::unexpected("invalid length " + std::to_string(json.size()) + ", expected 7 elements");
        // Shorter arrays pass here and fail below only if a required value is absent: five
        // elements suffice, as the two credentials are optional.
        for (std::size_t i = 0; i < json.size(); ++i)
            from_array[kKeys[i]] = json[i];
    } else if (!json.is_object()) {
        return std::unexpected("invalid type: expected struct UploadMeta");
    }
    auto const& object = json.is_array() ? from_array : json;
    UploadMeta meta;
    auto text = [&](char const* key, std::string& into) -> std::expected<void, std::string> {
        auto found = object.find(key);
        if (found == object.end())
            return std::unexpected(std::string("missing field `") + key + "`");
        if (!found->is_string())
            return std::unexpected(std::string("invalid type for `") + key + "`, expected a string");
        into = found->get<std::string>();
        return {};
    };
    auto optional_text
        = [&](char const* key, std::optional<std::string>& into) -> std::expected<void, std::string> {
        auto found = object.find(key);
        if (found == object.end() || found->is_null())
            return {};
        if (!found->is_string())
            return std::unexpected(std::string("invalid type for `") + key + "`, expected a string");
        into = found->get<std::string>();
        return {};
    };
    // All five steps run before the loop, and the first failure in this order is the one reported.
    for (auto step : { text("id", meta.id), text("url", meta.url), text("fileName", meta.file_name),
             optional_text("authToken", meta.auth_token), optional_text("apiKey", meta.api_key) }) {
        if (!step)
            return std::unexpected(step.error());
    }
    auto size = object.find("size");
    if (size == object.end())
        return std::unexpected("missing field `size`");
    // Refuses negative numbers and fractions, and also 5.0, which JSON parsing stores as a float.
    if (!size->is_number_unsigned())
        return std::unexpected("invalid type for `size`, expected an unsigned integer");
    meta.size = size->get<std::uint64_t>();
    // Absent or null fields mean an empty list; one malformed pair rejects the whole argument.
    if (auto fields = object.find("fields"); fields != object.end() && !fields->is_null()) {
        if (!fields->is_array())
            return std::unexpected("invalid type for `fields`, expected a list of [name, value] pairs");
        for (auto const& pair : *fields) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                return std::unexpected("invalid type for `fields`, expected a list of [name, value] pairs");
            meta.fields.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
        }
    }
    return meta;
}

// The first header with a matching name decides. If its value has other bytes, the answer is empty
// even when a later duplicate would qualify.
std::optional<std::string> visible_header(net::Headers const& headers, std::string_view name)
{
    for (auto const& [key, value] : headers) {
        if (key.size() != name.size()
            || !std::equal(key.begin(), key.end(), name.begin(),
                [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            continue;
        bool visible = std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 32 && c <= 126); });
        return visible ? std::optional(value) : std::nullopt;
    }
    return std::nullopt;
}

boost::asio::awaitable<std::expected<void, std::string>> printer_upload_open(
    PrinterHttp& http, UploadMeta meta, ProgressSink progress_sink, UploadLimits limits)
{
    // The address and credentials are checked before the upload is registered, so bad input leaves
    // no entry behind.
    auto url = CO_TRY(validate_printer_url(meta.url, http.hub_host));
    auto credentials = CO_TRY(request::credential_headers(meta.auth_token, meta.api_key));
    auto ticket = CO_TRY(http.uploads.begin(meta.id));
    auto token = ticket.token();
    // Waiting for a permit can take a while, so cancelling the upload must be able to end the
    // wait.
    auto permit = co_await aborted_unless_cancelled(token, http.limits.acquire(url, "POST"));
    if (!permit)
        co_return std::unexpected(permit.error());

    auto channel = std::make_shared<ChunkChannel>();
    auto cell = OutcomeCell::create();
    auto progress = std::make_shared<Progress>(
        meta.size,
        [sink = std::move(progress_sink)](std::uint64_t sent, std::uint64_t total) {
            nlohmann::ordered_json message { { "sent", sent }, { "total", total } };
            // An exception from the sink would otherwise pass through Progress::advance into the
            // body stream and end the upload.
            try {
                sink(message);
            } catch (...) {
            }
        },
        http.clock);
    auto request = build_request(url, meta, std::move(credentials), channel, progress);
    // Created before the task starts. With no sender counted, the first take would answer End and
    // the file would go out empty.
    auto sender = std::make_shared<ChunkSender>(channel);
    // Stored before the spawn, so a failure here returns without having started a request.
    CO_TRY(ticket.keep(std::make_shared<UploadSlot>(cell, std::move(sender))));
    // Detached, so the task outlives this call and reports through the cell. Success here means
    // only that the upload is open, not that the printer accepted it.
    boost::asio::co_spawn(co_await boost::asio::this_coro::executor,
        upload_task(http.client, std::move(request), std::move(*permit), token, std::move(progress), limits,
            http.clock, OutcomeWriter(cell)),
        boost::asio::detached);
    co_return std::expected<void, std::string> {};
}

boost::asio::awaitable<std::expected<void, std::string>> printer_upload_chunk(
    PrinterHttp& http, InvokeBody body, net::Headers headers)
{
    auto bytes = CO_TRY(frame::raw_bytes(body));
    auto id = visible_header(headers, "printer-upload-id");
    if (!id)
        co_return std::unexpected("printer_upload_chunk needs the Printer-Upload-Id header");
    auto handle = http.uploads.get(*id);
    if (!handle)
        co_return std::unexpected(kRequestAborted);
    // Null after printer_upload_finish has closed the slot, so late chunks are refused.
    auto sender = handle->value->sender();
    if (!sender)
        co_return std::unexpected("Upload failed: the file was already handed over");
    // Takes its arguments by value so that the coroutine frame owns them, and the sender stays
    // alive while the push waits for room.
    auto push
        = [](std::shared_ptr<ChunkSender> sender,
              std::string chunk) -> boost::asio::awaitable<std::expected<ChunkChannel::Push, std::string>> {
        co_return co_await sender->channel().async_push(std::move(chunk), boost::asio::use_awaitable);
    };
    auto push_chunk = push(sender, std::move(bytes));
    auto pushed = co_await aborted_unless_cancelled(handle->token, std::move(push_chunk));
    // Holding the sender any longer would keep the channel from ending after the slot is closed.
    sender.reset();
    if (!pushed)
        co_return std::unexpected(pushed.error());
    if (*pushed == ChunkChannel::Push::Pushed)
        co_return std::expected<void, std::string> {};
    // Closed means the request has let go of its body, and the actual reason is in the outcome.
    // Even a success is an error here, because this chunk was not taken.
    auto outcome = co_await handle->value->outcome();
    if (!outcome)
        co_return std::unexpected(outcome.error());
    co_return std::unexpected("Upload failed: the printer answered before the whole file arrived");
}

boost::asio::awaitable<std::expected<void, std::string>> printer_upload_finish(
    PrinterHttp& http, std::string id)
{
    auto handle = http.uploads.get(id);
    if (!handle)
        co_return std::unexpected(kRequestAborted);
    // Must come before the wait: while the slot holds a sender, the body can't end and the request
    // would hang until the watchdog stops it.
    handle->value->close();
    auto slot = handle->value;
    auto outcome = co_await aborted_unless_cancelled(handle->token, slot->outcome());
    // Runs after failures and cancellation as well, because the outcome is returned only
    // afterwards.
    http.uploads.finish(id);
    co_return outcome;
}

void printer_upload_cancel(PrinterHttp& http, std::string const& id) { http.uploads.cancel(id); }

}
