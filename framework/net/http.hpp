// HTTP engine on libcurl's multi interface, running on one thread of its own.
// It sends one request per `Transfer`: no redirect is ever followed here (the
// caller decides), request bodies come from memory or from a `BodySource`
// with a declared length, and the response body is pulled piece by piece.
// Callbacks registered on a transfer run on the engine thread; see async.hpp
// for the Asio adapters that resume coroutines on their own executor.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <expected>

namespace framework::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A failure with the chain of causes behind it, outermost first.
struct Error {
    std::string text;
    std::vector<std::string> causes;
};

// The error text, then ": " and each cause from the outermost inwards.
std::string describe(Error const& error);

// Produces a streamed request body on the engine thread. `pull` must not
// block: it answers `Wait` when nothing is ready and later calls the waker
// given to `attach` once it is.
class BodySource {
public:
    struct Data {
        std::size_t size;
    };
    struct Wait { };
    struct End { };
    struct Fail {
        std::string text;
    };
    using Pull = std::variant<Data, Wait, End, Fail>;

    virtual ~BodySource() = default;
    virtual void attach(std::function<void()> wake) = 0;
    virtual Pull pull(std::span<char> out) = 0;
};

struct Request {
    std::string method { "GET" };
    std::string url; // the `href()` of a parsed and checked URL (url.hpp), never raw text
    Headers headers;
    // Nothing, the whole body in memory, or a stream of exactly `length` bytes.
    std::variant<std::monostate, std::shared_ptr<std::string const>, std::shared_ptr<BodySource>> body;
    std::uint64_t length { 0 };
};

// The most libcurl reads from a socket at once, and so hands over in one
// write (a streamed body takes fewer rounds of the engine than with libcurl's
// 16 KiB): a piece that gathers a batch passes it by less than this.
inline constexpr std::size_t kReceiveBuffer = 256 * 1024;

struct Options {
    std::chrono::milliseconds connect_timeout { 15000 };
    std::chrono::milliseconds total_timeout { 0 }; // 0: none
    std::chrono::seconds idle_connection { 90 };
    bool gzip { false };
    std::string user_agent; // empty: none of our own
    std::string ca_file; // empty: the system's trust store
    // Received bytes gather into pieces of this size or more (a piece ends
    // with the write that reaches it), so that a reader takes a batch at
    // once; 0: a piece per write of libcurl's.
    std::size_t read_batch { 0 };
};

struct Head {
    int status { 0 };
    std::string url;
    Headers headers; // names in lower case, in arrival order
    std::optional<std::uint64_t> content_length; // unknown once decoded
    std::optional<std::string> location; // read against the URL by WHATWG rules, serialised
};

// The registered reason phrase of a status code ("OK" for 200), or "" when
// it has none; HTTP/2 answers carry none of their own.
std::string_view reason_phrase(int status);

using HeadResult = std::expected<Head, Error>;
// Bytes of a body, held as a page's reply holds them, so that one moves into the other.
using Piece = std::vector<std::uint8_t>;
// A piece of the body, or nothing once the body has ended.
using ReadResult = std::expected<std::optional<Piece>, Error>;

inline std::string_view text_of(Piece const& piece)
{
    return { reinterpret_cast<char const*>(piece.data()), piece.size() };
}

class Engine;
struct TransferState;

// One exchange. Dropping the handle stops the exchange on the engine thread.
class Transfer {
public:
    Transfer(std::shared_ptr<Engine> engine, std::shared_ptr<TransferState> state);
    Transfer(Transfer&&) noexcept = default;
    Transfer& operator=(Transfer&&) noexcept;
    ~Transfer();

    // Calls `done` once with the response head or the failure; may call it
    // at once on the calling thread when the head is already there.
    void on_head(std::function<void(HeadResult)> done);
    // Calls `done` once with the next piece, the end, or the failure.
    void on_read(std::function<void(ReadResult)> done);
    // The next piece when one is already there and holds at most `most`
    // bytes (the end or the failure in any case); nothing otherwise.
    std::optional<ReadResult> try_read(std::size_t most = std::numeric_limits<std::size_t>::max());
    // Whether the exchange is over, so that every answer left is taken at once.
    bool ended() const;
    // Stops the exchange; pending callbacks answer "operation cancelled".
    void cancel();
    // What stops the exchange as `cancel` does, from any thread, whatever
    // becomes of this handle.
    std::function<void()> stopper() const;

private:
    void release();
    std::shared_ptr<Engine> m_engine;
    std::shared_ptr<TransferState> m_state;
};

class Engine : public std::enable_shared_from_this<Engine> {
public:
    static std::shared_ptr<Engine> create();
    // The engine of the process, started on first use.
    static std::shared_ptr<Engine> shared();
    ~Engine();

    Transfer start(Request request, Options const& options);

    // Thread: any. The engine thread does the curl work.
    void post_cancel(std::shared_ptr<TransferState> const& state);
    void post_resume_receive(std::shared_ptr<TransferState> const& state);
    void post_resume_send(std::shared_ptr<TransferState> const& state);

    struct Impl;

private:
    Engine();
    std::unique_ptr<Impl> m_impl;
};

}
