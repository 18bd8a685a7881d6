/*
 * Runs HTTP exchanges through libcurl's multi interface, with one thread per engine. Engine::start
 * prepares a TransferState and queues it; the engine thread adds it to curl, whose callbacks parse
 * the head, store body pieces and pull the request body. Readers meet the engine in that state
 * under its lock: an answer already there is given at once, otherwise a callback is left behind
 * and answered later. Adding, removing and pausing travel as commands through Impl::post, because
 * curl handles must not be used by two threads at once. Reader callbacks run with no lock held, so
 * they may call back into the Transfer.
 */
#include "framework/core/warm_bytes.hpp"
#include "framework/net/fields.hpp"
#include "framework/net/http.hpp"
#include "framework/net/url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace framework::net {

namespace {

    // Received bytes the reader has not taken yet; past this the engine stops
    // reading from the socket until the reader catches up.
    constexpr std::size_t kReceiveHighWater = 4 * 1024 * 1024;

    std::string lower(std::string text)
    {
        // The lambda takes unsigned char because std::tolower is undefined for the negative values
        // a plain char can hold.
        std::ranges::transform(
            text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }

    std::string trim(std::string_view text)
    {
        auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (!text.empty() && is_space(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && is_space(text.back()))
            text.remove_suffix(1);
        return std::string(text);
    }

    // `name` must already be lower case: only the header's own name is folded before the
    // comparison.
    bool has_header(Headers const& headers, std::string_view name)
    {
        return std::ranges::any_of(headers, [&](auto const& h) { return lower(h.first) == name; });
    }

    // The Location read against the request's URL as the web view reads it.
    std::optional<std::string> resolve(std::string const& base, std::string const& reference)
    {
        auto from = parse_url(base);
        if (!from)
            return std::nullopt;
        auto target = parse_url(reference, *from);
        if (!target)
            return std::nullopt;
        return target->href();
    }

    // Held as a static in Engine's constructor, so curl's global setup runs once, before the first
    // handle is made.
    struct CurlInit {
        CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    };

}

// Appends the causes in stored order: "a" with causes "b" and "c" gives "a: b: c".
std::string describe(Error const& error)
{
    std::string text = error.text;
    for (auto const& cause : error.causes) {
        text += ": ";
        text += cause;
    }
    return text;
}

// One exchange, shared by its Transfer, queued commands and, while curl runs it, `Impl::active`.
// That last reference keeps the raw pointer given to curl's callbacks valid.
struct TransferState : std::enable_shared_from_this<TransferState> {
    // Engine thread only.
    CURL* easy { nullptr };
    // curl does not copy this list, so it must live as long as the easy handle may use it.
    curl_slist* header_list { nullptr };
    Request request;
    bool gzip { false };
    // Size at which a piece counts as full; with 0, each write from curl becomes a piece of its
    // own.
    std::size_t batch { 0 };
    // curl writes here during the transfer, so the buffer has to live beside the handle.
    char error_buffer[CURL_ERROR_SIZE] {};
    int status { 0 };
    Headers headers;
    bool in_multi { false };
    bool send_paused { false };
    // True while this state is queued in `Impl::due`, so one round does not queue it twice.
    bool reader_due { false };
    // Text of a failed request body; `complete` reports it in place of curl's own abort error.
    std::string source_failure;
    Engine::Impl* engine { nullptr };

    // Guarded by `lock`: what readers see.
    std::mutex lock;
    // Stays true after `head` has been handed out and reset, so it, not `head`, tells whether the
    // head ever came.
    bool head_done { false };
    std::optional<HeadResult> head;
    std::function<void(HeadResult)> head_callback;
    // Received bytes in order; each piece but the last holds `batch` bytes or more.
    std::deque<Piece> pieces;
    // Sum of the sizes in `pieces`; it decides when receiving pauses and resumes.
    std::size_t buffered { 0 };
    // The exchange is over and out of the multi handle, though `pieces` may still hold unread
    // bytes.
    bool ended { false };
    bool cancelled { false };
    std::optional<Error> failure;
    std::function<void(ReadResult)> read_callback;
    // Set by `on_body` when the buffer is full, cleared by `resume_receive` on the engine thread.
    bool receive_paused { false };

    // The handle goes first because it still refers to the header list.
    ~TransferState()
    {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(header_list);
    }
};

namespace {

    // Cancels what readers see; curl's side is the engine thread's. Answers
    // the waiting callbacks with "operation cancelled".
    void stop_readers(TransferState& state)
    {
        // The callbacks are moved out and run after the lock is released: one that asks for more
        // data would take the same mutex again and deadlock.
        std::function<void(HeadResult)> head_callback;
        std::function<void(ReadResult)> read_callback;
        {
            std::scoped_lock guard(state.lock);
            // A repeated cancel ends here, so the readers are answered once.
            if (state.cancelled)
                return;
            state.cancelled = true;
            head_callback = std::move(state.head_callback);
            read_callback = std::move(state.read_callback);
            state.pieces.clear();
            state.buffered = 0;
        }
        Error error { "operation cancelled", {} };
        if (head_callback)
            head_callback(std::unexpected(error));
        if (read_callback)
            read_callback(std::unexpected(error));
    }

    // Takes the next answer for a reader, if one is there. Call under `state.lock`.
    std::optional<ReadResult> take_locked(
        TransferState& state, bool& resume, std::size_t most = std::numeric_limits<std::size_t>::max())
    {
        // Buffered bytes come before a failure or the end, so a reader gets what arrived before
        // the connection broke. A cancel has already emptied `pieces`.
        if (!state.pieces.empty()) {
            // A piece is not split: with `most` at 100, a front piece of 150 bytes stays queued
            // and the caller sees the same answer as when nothing is there.
            if (state.pieces.front().size() > most)
                return std::nullopt;
            std::optional<Piece> piece(std::move(state.pieces.front()));
            state.pieces.pop_front();
            state.buffered -= piece->size();
            // Resuming at half the mark keeps the socket from flipping between paused and running.
            // With 2,200,000 bytes buffered and paused, taking 200,000 leaves 2,000,000, below
            // 2,097,152, so reading resumes.
            resume = state.receive_paused && state.buffered < kReceiveHighWater / 2;
            return ReadResult(std::move(piece));
        }
        if (state.cancelled)
            return std::unexpected(Error { "operation cancelled", {} });
        if (state.failure)
            return std::unexpected(*state.failure);
        // An empty optional inside a successful result marks the end of the body; the bare nullopt
        // below means "nothing yet".
        if (state.ended)
            return ReadResult(std::optional<Piece> {});
        return std::nullopt;
    }

}

struct Engine::Impl {
    CURLM* multi { nullptr };
    std::thread thread;
    // Guards `commands` and `stopping`; the state of each transfer has a lock of its own.
    std::mutex lock;
    std::vector<std::function<void()>> commands;
    bool stopping { false };
    // Transfers now in the multi handle, keyed by easy handle so that curl's completion messages
    // lead back to their state.
    std::unordered_map<CURL*, std::shared_ptr<TransferState>> active;

    std::vector<std::shared_ptr<TransferState>> due; // engine thread only: readers to answer this round

    // Queues `command` for the engine thread, waking it unless the engine
    // thread itself is the caller (it runs the queue before it polls again).
    void post(std::function<void()> command, bool wake = true)
    {
        {
            std::scoped_lock guard(lock);
            commands.push_back(std::move(command));
        }
        if (wake && std::this_thread::get_id() != thread.get_id())
            curl_multi_wakeup(multi);
    }

    void run()
    {
        for (;;) {
            std::vector<std::function<void()>> now;
            {
                std::scoped_lock guard(lock);
                if (stopping)
                    break;
                // Swapping the queue out lets commands run without the lock, so a command may
                // itself call `post`.
                now.swap(commands);
            }
            for (auto& command : now)
                command();
            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            // The handle and result are passed by value because `complete` removes the handle,
            // which invalidates the message.
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE)
                    complete(message->easy_handle, message->data.result);
            }
            // Runs after completions, so a reader whose exchange also ended this round still gets
            // the bytes it received.
            answer_readers();
            bool idle;
            {
                std::scoped_lock guard(lock);
                // Commands queued by this thread during the round sent no wake-up, so the queue is
                // checked again before sleeping.
                idle = commands.empty();
            }
            // A wake-up sent before the poll begins is remembered by curl and ends it at once, so
            // a command posted just after the check above does not wait out the 1000 ms.
            if (idle)
                curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        // Handles must leave the multi handle before either is cleaned up; the engine's destructor
        // frees the multi handle after joining this thread.
        for (auto& [easy, state] : active)
            curl_multi_remove_handle(multi, easy);
        active.clear();
    }

    void add(std::shared_ptr<TransferState> const& state)
    {
        {
            std::scoped_lock guard(state->lock);
            // A transfer cancelled before its turn is not handed to curl.
            if (state->cancelled)
                return;
        }
        curl_multi_add_handle(multi, state->easy);
        state->in_multi = true;
        state->engine = this;
        active.emplace(state->easy, state);
    }

    void remove(TransferState& state)
    {
        // Makes removal repeatable: a cancel queued before the exchange ended may run after
        // `complete` has removed it.
        if (!state.in_multi)
            return;
        curl_multi_remove_handle(multi, state.easy);
        state.in_multi = false;
        // May drop a reference to `state`, so callers hold one of their own across this call.
        active.erase(state.easy);
    }

    void cancel(std::shared_ptr<TransferState> const& state)
    {
        // Detaching from curl first means no further callback can add pieces after the readers
        // were stopped.
        remove(*state);
        stop_readers(*state);
    }

    void resume_receive(TransferState& state)
    {
        {
            std::scoped_lock guard(state.lock);
            // Several reads may each ask to resume before this runs; the later requests find the
            // flag cleared and do nothing.
            if (!state.receive_paused)
                return;
            state.receive_paused = false;
        }
        apply_pause(state);
    }

    // Answers, once per round, each reader that waited for the head or the
    // bytes this round received: one wake-up for all the round brought, so
    // that a response that came whole in the round is read as one.
    void answer_readers()
    {
        // Resuming a transfer below can make curl deliver bytes at once and append to `due`, hence
        // the list is taken out before it is walked and the loop repeats until it stays empty.
        while (!due.empty()) {
            auto readers = std::move(due);
            due.clear();
            for (auto const& state : readers) {
                bool resume = false;
                std::function<void(HeadResult)> head_callback;
                std::optional<HeadResult> head;
                std::function<void(ReadResult)> read_callback;
                std::optional<ReadResult> answer;
                {
                    std::scoped_lock guard(state->lock);
                    // Cleared before answering, so bytes that arrive later can queue this state
                    // again.
                    state->reader_due = false;
                    if (state->head_callback && state->head) {
                        head_callback = std::move(state->head_callback);
                        head = std::move(state->head);
                        state->head.reset();
                    }
                    if (state->read_callback) {
                        // May find nothing when the state was queued for its head alone; the read
                        // callback then stays for a later round.
                        answer = take_locked(*state, resume);
                        if (answer)
                            read_callback = std::move(state->read_callback);
                    }
                }
                if (resume)
                    resume_receive(*state);
                if (head_callback)
                    head_callback(std::move(*head));
                if (read_callback)
                    read_callback(std::move(*answer));
            }
        }
    }

    void apply_pause(TransferState& state)
    {
        if (!state.in_multi)
            return;
        bool receive_paused;
        {
            std::scoped_lock guard(state.lock);
            receive_paused = state.receive_paused;
        }
        // curl_easy_pause sets both directions at once, so the mask must name each side still
        // paused; leaving one out would resume it. The lock is already released because curl may
        // call `on_body` from inside this call.
        int mask = (receive_paused ? CURLPAUSE_RECV : 0) | (state.send_paused ? CURLPAUSE_SEND : 0);
        curl_easy_pause(state.easy, mask);
    }

    void complete(CURL* easy, CURLcode code)
    {
        auto found = active.find(easy);
        if (found == active.end())
            return;
        // A copy of the pointer, since `remove` erases the map entry that `found` refers to.
        auto state = found->second;
        remove(*state);
        std::function<void(HeadResult)> head_callback;
        std::function<void(ReadResult)> read_callback;
        std::optional<HeadResult> head_answer;
        std::optional<ReadResult> read_answer;
        {
            std::scoped_lock guard(state->lock);
            // The canceller has answered, or will answer, the waiting readers.
            if (state->cancelled)
                return;
            std::optional<Error> error;
            if (code != CURLE_OK) {
                std::vector<std::string> causes;
                // When the body source failed, curl only knows that a callback aborted, so the
                // source's own text is the useful cause.
                if (!state->source_failure.empty()) {
                    causes.push_back(state->source_failure);
                } else {
                    causes.emplace_back(curl_easy_strerror(code));
                    if (state->error_buffer[0] && causes.back() != state->error_buffer)
                        causes.emplace_back(state->error_buffer);
                }
                error = Error { state->head_done ? "error reading a body from connection"
                                                 : "error sending request",
                    std::move(causes) };
            } else if (!state->head_done) {
                // curl can report success without `finish_head` having run, for instance when no
                // usable status line came; readers still need an answer.
                error = Error { "error sending request", { "connection closed before a response head" } };
            }
            if (!state->head_done) {
                // `error` is set here: without a finished head, both a curl failure and a success
                // filled it in above.
                state->head_done = true;
                state->head = std::unexpected(*error);
            }
            if (error)
                state->failure = error;
            state->ended = true;
            if (state->head_callback) {
                // `finish_head` may have queued this reader for the same round; taking the
                // callback here leaves `answer_readers` nothing to answer twice.
                head_callback = std::move(state->head_callback);
                head_answer = *state->head;
            }
            // With pieces left, the waiting reader is already in `due` and `answer_readers` gives
            // it the bytes; the end or failure follows on its next read.
            if (state->read_callback && state->pieces.empty()) {
                read_callback = std::move(state->read_callback);
                if (state->failure)
                    read_answer = std::unexpected(*state->failure);
                else
                    read_answer = std::optional<Piece> {};
            }
        }
        if (head_callback)
            head_callback(std::move(*head_answer));
        if (read_callback)
            read_callback(std::move(*read_answer));
    }
};

namespace {

    // Runs on the engine thread at the blank line that ends a final response's head, and publishes
    // the result to readers.
    void finish_head(TransferState& state)
    {
        Head head;
        head.status = state.status;
        head.url = state.request.url;
        head.headers = std::move(state.headers);
        bool decoded = false;
        for (auto const& [name, value] : head.headers) {
            // Names can be compared directly because `on_header` stored them in lower case.
            if (name == "content-encoding" && state.gzip && lower(value) != "identity")
                decoded = true;
        }
        if (decoded) {
            // These two headers describe the compressed bytes, while the reader receives decoded
            // ones, so they would mislead.
            std::erase_if(head.headers,
                [](auto const& h) { return h.first == "content-encoding" || h.first == "content-length"; });
        } else if (state.request.method != "HEAD" && state.status != 204 && state.status != 304) {
            // HEAD, 204 and 304 responses carry no body, so a length they state is not taken as
            // one to expect.
            for (auto const& [name, value] : head.headers) {
                if (name == "content-length") {
                    try {
                        // Text that is no number, or too large, throws and leaves the length
                        // unset.
                        head.content_length = std::stoull(value);
                    } catch (...) {
                    }
                }
            }
        }
        // curl is told not to follow redirects; the resolved target is handed to the caller
        // instead.
        if (state.status >= 300 && state.status < 400) {
            for (auto const& [name, value] : head.headers) {
                if (name == "location")
                    head.location = resolve(state.request.url, value);
            }
        }
        {
            std::scoped_lock guard(state.lock);
            state.head_done = true;
            state.head = std::move(head);
            // With no reader waiting, a later `on_head` picks the head up itself; with one already
            // queued, a second entry is not needed.
            if (!state.head_callback || state.reader_due)
                return;
            state.reader_due = true;
        }
        state.engine->due.push_back(state.shared_from_this());
    }

    std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& state = *static_cast<TransferState*>(user);
        std::size_t length = size * count;
        std::string_view line(data, length);
        if (line.starts_with("HTTP/")) {
            // Each status line starts a new head, so headers of an interim response do not leak
            // into the final one.
            state.headers.clear();
            auto space = line.find(' ');
            // In "HTTP/1.1 200 OK" the space is at index 8, so the three characters from 9 give
            // 200. A line without a space gives 0, which never finishes a head.
            state.status = space == std::string_view::npos
                ? 0
                : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
            return length;
        }
        if (trim(line).empty()) {
            // A blank line after a 1xx status ends only an interim response; the final head is
            // still to come.
            if (state.status >= 200)
                finish_head(state);
            return length;
        }
        // A folded line continues the previous value: "a" followed by "  b" becomes "a b". This
        // must be tested before the colon search, as the continuation may contain one.
        if ((line.front() == ' ' || line.front() == '\t') && !state.headers.empty()) {
            state.headers.back().second += ' ' + trim(line);
            return length;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return length;
        // Splitting at the first colon keeps later ones in the value: "X-A: b:c" gives "x-a" and
        // "b:c".
        state.headers.emplace_back(lower(std::string(line.substr(0, colon))), trim(line.substr(colon + 1)));
        return length;
    }

    // Adds received bytes to the pieces. A piece that gathers a batch gets
    // room for all of it (and a byte to spare for a reader's own mark) when
    // its second write comes, so its bytes are moved at most once; that room
    // is a warm buffer when a reader gave one back.
    void append(TransferState& state, char const* data, std::size_t length)
    {
        auto const* bytes = reinterpret_cast<std::uint8_t const*>(data);
        // With a batch of 10, writes of 6, 6 and 5 give pieces of 12 and 5: the first is filled
        // past 10 before a new one starts.
        if (state.pieces.empty() || state.pieces.back().size() >= state.batch) {
            state.pieces.emplace_back(bytes, bytes + length);
            return;
        }
        auto& piece = state.pieces.back();
        if (piece.size() + length > piece.capacity())
            framework::reserve_warm_bytes(
                piece, std::max(piece.size() + length, state.batch + kReceiveBuffer) + 1);
        piece.insert(piece.end(), bytes, bytes + length);
    }

    // A waiting reader is answered at the end of the engine's round, with
    // everything the round received.
    std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& state = *static_cast<TransferState*>(user);
        std::size_t length = size * count;
        {
            std::scoped_lock guard(state.lock);
            // Returning a count other than `length` makes curl fail the transfer; `complete` then
            // sees the cancel and stays silent.
            if (state.cancelled)
                return 0;
            // Checked before adding, so `buffered` can pass the mark by one write. curl keeps the
            // refused bytes and delivers them again after the resume, so they must not be stored
            // here.
            if (state.buffered >= kReceiveHighWater) {
                state.receive_paused = true;
                return CURL_WRITEFUNC_PAUSE;
            }
            append(state, data, length);
            state.buffered += length;
            if (!state.read_callback || state.reader_due)
                return length;
            state.reader_due = true;
        }
        state.engine->due.push_back(state.shared_from_this());
        return length;
    }

    std::size_t on_send(char* buffer, std::size_t size, std::size_t count, void* user)
    {
        auto& state = *static_cast<TransferState*>(user);
        auto& source = std::get<std::shared_ptr<BodySource>>(state.request.body);
        auto pulled = source->pull(std::span<char>(buffer, size * count));
        if (auto* data = std::get_if<BodySource::Data>(&pulled))
            return data->size;
        // If the source signals readiness before this flag is set, nothing is lost: the resume is
        // a queued command, and this thread runs it only after returning from here.
        if (std::holds_alternative<BodySource::Wait>(pulled)) {
            state.send_paused = true;
            return CURL_READFUNC_PAUSE;
        }
        // Zero tells curl that the request body is complete.
        if (std::holds_alternative<BodySource::End>(pulled))
            return 0;
        state.source_failure = std::get<BodySource::Fail>(pulled).text;
        return CURL_READFUNC_ABORT;
    }

}

Engine::Engine()
    : m_impl(std::make_unique<Impl>())
{
    // The multi handle must exist before the thread starts, because `run` uses it at once.
    static CurlInit init;
    m_impl->multi = curl_multi_init();
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
}

// The order matters: set the flag, wake the poll, join, and only then free the multi handle the
// thread was using.
Engine::~Engine()
{
    {
        std::scoped_lock guard(m_impl->lock);
        m_impl->stopping = true;
    }
    curl_multi_wakeup(m_impl->multi);
    m_impl->thread.join();
    curl_multi_cleanup(m_impl->multi);
}

// Engines live in a shared_ptr because `start` calls shared_from_this.
std::shared_ptr<Engine> Engine::create() { return std::shared_ptr<Engine>(new Engine()); }

std::shared_ptr<Engine> Engine::shared()
{
    static std::shared_ptr<Engine> engine = create();
    return engine;
}

Transfer Engine::start(Request request, Options const& options)
{
    auto state = std::make_shared<TransferState>();
    // A head that would not survive as one line per header never reaches libcurl.
    if (auto checked = check_head(request.method, request.headers); !checked) {
        // A refused request looks like an ended exchange, so the usual head and read calls report
        // the error without the engine thread taking part.
        Error refused { "error sending request", { checked.error() } };
        state->head_done = true;
        state->head = std::unexpected(refused);
        state->failure = refused;
        state->ended = true;
        return Transfer(shared_from_this(), state);
    }
    // Moved into the state before curl is set up, since curl keeps pointers into the body instead
    // of copying it.
    state->request = std::move(request);
    state->gzip = options.gzip;
    state->batch = options.read_batch;
    CURL* easy = curl_easy_init();
    state->easy = easy;
    auto const& req = state->request;

    curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(kReceiveBuffer));
    // The counts are passed on unconverted: curl reads the connect and total timeouts in
    // milliseconds and the connection age in seconds. The total covers the body too.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(options.idle_connection.count()));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, state->error_buffer);
    // Makes curl both ask for gzip and decode it, which is why `finish_head` consults the same
    // flag.
    if (options.gzip)
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
    if (!options.user_agent.empty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
    if (!options.ca_file.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, state.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, state.get());

    curl_slist* list = nullptr;
    // curl treats "name:" as a request to drop that header, so an empty value is written "name;",
    // which sends the header with nothing after the colon.
    for (auto const& [name, value] : req.headers)
        list = curl_slist_append(list, (value.empty() ? name + ";" : name + ": " + value).c_str());

    bool has_body = !std::holds_alternative<std::monostate>(req.body);
    if (has_body) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        if (auto const* bytes = std::get_if<std::shared_ptr<std::string const>>(&req.body)) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>((*bytes)->size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, (*bytes)->data());
        } else {
            auto const& source = std::get<std::shared_ptr<BodySource>>(req.body);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.length));
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, on_send);
            curl_easy_setopt(easy, CURLOPT_READDATA, state.get());
            // Weak pointers keep the source's callback from owning the state that owns the source,
            // a cycle that would free neither.
            std::weak_ptr<TransferState> weak = state;
            source->attach([engine = std::weak_ptr<Engine>(shared_from_this()), weak] {
                auto alive = engine.lock();
                auto target = weak.lock();
                if (alive && target)
                    alive->post_resume_send(target);
            });
        }
        // CUSTOMREQUEST changes only the method word; the body is still sent the way a POST sends
        // it.
        if (req.method != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
        // curl would add a form content type and ask for 100-continue on its own.
        if (!has_header(req.headers, "content-type"))
            list = curl_slist_append(list, "Content-Type:");
        list = curl_slist_append(list, "Expect:");
    } else if (req.method == "HEAD") {
        // Without this curl would wait for a body that a HEAD response does not carry.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (req.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    state->header_list = list;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

    // From here the engine thread owns the curl side. The raw `impl` is valid because queued
    // commands run only on that thread, which is joined before Impl is freed.
    m_impl->post([impl = m_impl.get(), state] { impl->add(state); });
    return Transfer(shared_from_this(), state);
}

void Engine::post_cancel(std::shared_ptr<TransferState> const& state)
{
    // Read under the lock and acted on after it, since `stop_readers` takes the same lock. An
    // exchange that ends in between is still handled: `cancel` then finds nothing to remove and
    // stops the readers.
    bool ended;
    {
        std::scoped_lock guard(state->lock);
        ended = state->ended;
    }
    if (!ended) {
        m_impl->post([impl = m_impl.get(), state] { impl->cancel(state); });
        return;
    }
    // An ended exchange is out of the multi handle: nothing is left for the
    // engine to stop, so it is not woken; it frees the handle when it next runs.
    stop_readers(*state);
    m_impl->post([state] {}, false);
}

void Engine::post_resume_receive(std::shared_ptr<TransferState> const& state)
{
    m_impl->post([impl = m_impl.get(), state] { impl->resume_receive(*state); });
}

void Engine::post_resume_send(std::shared_ptr<TransferState> const& state)
{
    m_impl->post([impl = m_impl.get(), state] {
        // `send_paused` needs no lock, as it is touched on the engine thread alone; a signal that
        // comes while sending is not paused changes nothing.
        if (!state->send_paused)
            return;
        state->send_paused = false;
        impl->apply_pause(*state);
    });
}

Transfer::Transfer(std::shared_ptr<Engine> engine, std::shared_ptr<TransferState> state)
    : m_engine(std::move(engine))
    , m_state(std::move(state))
{
}

// The transfer held until now is cancelled before the new one is taken over; the self check keeps
// an object from cancelling its own.
Transfer& Transfer::operator=(Transfer&& other) noexcept
{
    if (this != &other) {
        release();
        m_engine = std::move(other.m_engine);
        m_state = std::move(other.m_state);
    }
    return *this;
}

Transfer::~Transfer() { release(); }

// Dropping a Transfer cancels its exchange. A moved-from one holds null pointers and does nothing.
void Transfer::release()
{
    if (m_engine && m_state)
        m_engine->post_cancel(m_state);
    m_engine.reset();
    m_state.reset();
}

void Transfer::cancel()
{
    if (m_engine && m_state)
        m_engine->post_cancel(m_state);
}

std::function<void()> Transfer::stopper() const
{
    // Holds its own references, so it still works after the Transfer has been moved or destroyed,
    // and repeated calls are harmless.
    return [engine = m_engine, state = m_state] {
        if (engine && state)
            engine->post_cancel(state);
    };
}

// `done` runs on the calling thread when the answer is there, otherwise later from the engine. The
// head is moved out, so ask for it once.
void Transfer::on_head(std::function<void(HeadResult)> done)
{
    std::optional<HeadResult> ready;
    {
        std::scoped_lock guard(m_state->lock);
        if (m_state->cancelled)
            ready = std::unexpected(Error { "operation cancelled", {} });
        else if (m_state->head)
            ready = std::move(*m_state->head);
        else
            m_state->head_callback = std::move(done);
    }
    if (ready)
        done(std::move(*ready));
}

// True does not mean the body is used up: pieces may still wait to be read.
bool Transfer::ended() const
{
    std::scoped_lock guard(m_state->lock);
    return m_state->ended || m_state->cancelled;
}

// Does not wait: nullopt means nothing is there yet or the next piece is larger than `most`.
std::optional<ReadResult> Transfer::try_read(std::size_t most)
{
    bool resume = false;
    std::optional<ReadResult> answer;
    {
        std::scoped_lock guard(m_state->lock);
        answer = take_locked(*m_state, resume, most);
    }
    if (resume)
        m_engine->post_resume_receive(m_state);
    return answer;
}

// Allow one waiting read at a time: a second call replaces the stored callback.
void Transfer::on_read(std::function<void(ReadResult)> done)
{
    bool resume = false;
    std::optional<ReadResult> answer;
    {
        std::scoped_lock guard(m_state->lock);
        // Trying and storing under one lock leaves no gap in which bytes could arrive unnoticed by
        // the new callback.
        answer = take_locked(*m_state, resume);
        if (!answer)
            m_state->read_callback = std::move(done);
    }
    if (resume)
        m_engine->post_resume_receive(m_state);
    if (answer)
        done(std::move(*answer));
}

}
