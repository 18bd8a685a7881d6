/*
 * Speaks the client side of MQTT 3.1.1 over TLS. Client puts requests into a Queue from any
 * thread; EventLoop::poll connects if there is no connection and otherwise sends queued requests,
 * keeps the session alive and returns the next event. A separate reader coroutine fills the
 * connection's incoming list, so waiting for a packet never blocks sending. Reader and clients
 * wake the loop by cancelling one shared timer. The loop and the reader share the connection
 * without a lock and therefore have to run on the queue's strand. An error ends the connection,
 * and the following poll connects anew.
 */
#include "libs/kelvora-bambu/mqtt.hpp"

#include "libs/kelvora-bambu/race.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace kelvora_bambu::mqtt {

namespace asio = boost::asio;
namespace net = bambu::net;
using Clock = std::chrono::steady_clock;

namespace {

    constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

    struct Packet {
        std::uint8_t header { 0 };
        std::string body;
    };

    using Stream = asio::ssl::stream<asio::ip::tcp::socket>;

    // Writes the length seven bits at a time, lowest first, with the top bit set while more bytes
    // follow. 200 is 72 + 1 * 128 and becomes 0xC8 0x01; 0 still yields one byte.
    void put_length(std::string& out, std::size_t length)
    {
        do {
            auto byte = static_cast<std::uint8_t>(length % 128);
            length /= 128;
            if (length > 0)
                byte |= 0x80;
            out.push_back(static_cast<char>(byte));
        } while (length > 0);
    }

    void put_u16(std::string& out, std::size_t value)
    {
        out.push_back(static_cast<char>((value >> 8) & 0xff));
        out.push_back(static_cast<char>(value & 0xff));
    }

    // Text goes out behind a two-byte length, high byte first, so it must not exceed 65535 bytes.
    void put_string(std::string& out, std::string_view text)
    {
        put_u16(out, text.size());
        out.append(text);
    }

    std::string packet(std::uint8_t header, std::string const& body)
    {
        std::string out(1, static_cast<char>(header));
        put_length(out, body.size());
        return out + body;
    }

    // The flag bits announce which fields follow, so the conditions for user name and password
    // have to be the same here and in the payload below. The order client id, user name, password
    // is fixed by the protocol.
    std::string connect_packet(Options const& options)
    {
        std::string body;
        put_string(body, "MQTT");
        body.push_back(4);
        std::uint8_t flags = options.clean_session ? 0x02 : 0x00;
        if (!options.user_name.empty())
            flags |= 0x80;
        if (!options.password.empty())
            flags |= 0x40;
        body.push_back(static_cast<char>(flags));
        put_u16(body, static_cast<std::size_t>(options.keep_alive.count()));
        put_string(body, options.client_id);
        if (!options.user_name.empty())
            put_string(body, options.user_name);
        if (!options.password.empty())
            put_string(body, options.password);
        return packet(0x10, body);
    }

    std::string refusal_text(std::uint8_t code)
    {
        switch (code) {
        case 1:
            return "connection refused: unacceptable protocol version";
        case 2:
            return "connection refused: identifier rejected";
        case 3:
            return "connection refused: server unavailable";
        case 4:
            return "connection refused: bad user name or password";
        case 5:
            return "connection refused: not authorized";
        default:
            return "connection refused: code " + std::to_string(code);
        }
    }

    // Reads the high byte first. The caller makes sure that at least two bytes are there.
    std::uint16_t read_u16(std::string_view bytes)
    {
        return static_cast<std::uint16_t>(
            (static_cast<std::uint8_t>(bytes[0]) << 8) | static_cast<std::uint8_t>(bytes[1]));
    }

    // Reads exactly one packet: header byte, length, body. A failed read, a bad length or a body
    // above `max` comes back as text. After such an error the stream may stand in the middle of a
    // packet, so it cannot be read further.
    framework::Task<std::expected<Packet, std::string>> read_packet(Stream& stream, std::size_t max)
    {
        Packet out;
        auto [error, read] = co_await asio::async_read(stream, asio::buffer(&out.header, 1), use_tuple);
        if (error)
            co_return std::unexpected(error.message());
        std::size_t length = 0;
        std::size_t multiplier = 1;
        for (int i = 0;; ++i) {
            std::uint8_t byte = 0;
            auto [length_error, got] = co_await asio::async_read(stream, asio::buffer(&byte, 1), use_tuple);
            if (length_error)
                co_return std::unexpected(length_error.message());
            // Mirrors put_length: 0xC8 0x01 gives 72 * 1 + 1 * 128 = 200.
            length += (byte & 0x7f) * multiplier;
            if (!(byte & 0x80))
                break;
            // The protocol allows four length bytes; a fourth one that still announces another is
            // malformed.
            if (i == 3)
                co_return std::unexpected(std::string("malformed packet length"));
            multiplier *= 128;
        }
        // Checked before the body is allocated, so a length claimed by the peer cannot demand more
        // memory than `max`.
        if (length > max)
            co_return std::unexpected(std::string("incoming packet too large"));
        out.body.resize(length);
        if (length > 0) {
            auto [body_error, body_read]
                = co_await asio::async_read(stream, asio::buffer(out.body), use_tuple);
            if (body_error)
                co_return std::unexpected(body_error.message());
        }
        co_return out;
    }

}

// State of one established session. The loop and the reader each hold a share, so the stream and
// its buffers live until the reader has finished, even after the loop has let go.
struct EventLoop::Connection {
    Connection(std::unique_ptr<net::TlsConnection> established, std::shared_ptr<Queue> queue)
        : tls(std::move(established))
        , queue(std::move(queue))
    {
    }
    void close()
    {
        // Set before the socket closes: the pending read then completes with an error, and the
        // reader sees the flag and leaves without queueing that error.
        closed = true;
        boost::system::error_code ignored;
        tls->stream.lowest_layer().close(ignored);
    }
    std::unique_ptr<net::TlsConnection> tls;
    std::shared_ptr<Queue> queue;
    // Read packets not yet taken by the loop; the last one may be the error
    // that ended the reader. Strand only.
    std::deque<std::expected<Packet, std::string>> incoming;
    bool closed { false };
    // Time of the latest write; the next ping is due one keep-alive period after it.
    Clock::time_point last_sent { Clock::now() };
    // Set while a ping waits for its answer; decode clears it when the answer arrives.
    std::optional<Clock::time_point> ping_sent;
};

namespace {

    // Reads packets until the connection fails or is closed, handing each to
    // the loop.
    framework::Task<void> read_packets(std::shared_ptr<EventLoop::Connection> connection, std::size_t max)
    {
        while (!connection->closed) {
            auto read = co_await read_packet(connection->tls->stream, max);
            // Tested again because the connection may have been closed while the read was
            // suspended.
            if (connection->closed)
                co_return;
            bool failed = !read;
            connection->incoming.push_back(std::move(read));
            // Comes after the push, so the woken loop finds the packet. If the loop is not
            // waiting, the cancel does nothing and the packet is found on its next turn.
            connection->queue->wake_up.cancel();
            if (failed)
                co_return;
        }
    }

    // Turns a request into bytes. A subscription asks for QoS 0 and uses up a packet id; a publish
    // goes out with QoS 0 and carries none.
    std::string encode(Request const& request, std::uint16_t& packet_id)
    {
        if (auto const* subscribe = std::get_if<Subscribe>(&request)) {
            // Stays within 1 to 65535, as the protocol forbids the id 0: after 0xffff comes 1.
            packet_id = packet_id == 0xffff ? 1 : packet_id + 1;
            std::string body;
            put_u16(body, packet_id);
            put_string(body, subscribe->topic);
            body.push_back(0);
            return packet(0x82, body);
        }
        auto const& publish = std::get<Publish>(request);
        std::string body;
        put_string(body, publish.topic);
        body += publish.payload;
        return packet(0x30, body);
    }

    // Translates a packet into an event for the caller. Unknown types and packets too short for
    // their fields give nullopt, which the loop passes over without ending the session.
    std::optional<Event> decode(Packet const& read, EventLoop::Connection& connection)
    {
        auto type = read.header & 0xf0;
        std::string_view body = read.body;
        if (type == 0x30) {
            // The first test guards read_u16, and the second guarantees that the whole topic is
            // present before it is cut out.
            if (body.size() < 2 || body.size() < 2u + read_u16(body))
                return std::nullopt;
            auto topic_length = read_u16(body);
            auto rest = body.substr(2 + topic_length);
            // With QoS 1 or 2, a two-byte packet id stands between topic and payload; it is cut
            // off so that it does not end up in the payload.
            if ((read.header & 0x06) != 0)
                rest = rest.size() >= 2 ? rest.substr(2) : std::string_view {};
            return Message { .topic = std::string(body.substr(2, topic_length)),
                .payload = std::string(rest) };
        }
        if (type == 0x90 && body.size() >= 2) {
            SubAck acknowledged;
            // The first two bytes are the packet id; what follows is one result code per requested
            // topic.
            for (auto code : body.substr(2))
                acknowledged.codes.push_back(static_cast<std::uint8_t>(code));
            return acknowledged;
        }
        if (type == 0xd0) {
            connection.ping_sent.reset();
            return PingResp {};
        }
        return std::nullopt;
    }

    struct Established {
        std::unique_ptr<net::TlsConnection> tls;
    };

    // Goes from the TLS context to an accepted CONNECT. `refused` is filled only when the server
    // answered with a nonzero code; for failures on the way there it stays empty, so a caller can
    // tell a refused login from an unreachable printer.
    framework::Task<std::expected<Established, Error>> establish(Options const& options)
    {
        auto context = options.tls();
        if (!context)
            co_return std::unexpected(Error { .text = context.error(), .refused = std::nullopt });
        if (!bambu::net::valid_server_name(options.host))
            co_return std::unexpected(Error { .text = "invalid server name", .refused = std::nullopt });
        auto socket = co_await bambu::net::connect(options.host, options.port);
        if (!socket)
            co_return std::unexpected(Error { .text = socket.error(), .refused = std::nullopt });
        auto tls = std::make_unique<net::TlsConnection>(std::move(*socket), std::move(*context));
        auto handshake_error = co_await bambu::net::handshake(*tls, options.host);
        if (handshake_error) {
            // The verifier's own text, when there is one, says more than the general handshake
            // error.
            auto reason = tls->verifier_failure.empty() ? handshake_error.message() : tls->verifier_failure;
            co_return std::unexpected(Error { .text = "TLS: " + reason, .refused = std::nullopt });
        }
        auto hello = connect_packet(options);
        auto [write_error, written] = co_await asio::async_write(tls->stream, asio::buffer(hello), use_tuple);
        if (write_error)
            co_return std::unexpected(Error { .text = write_error.message(), .refused = std::nullopt });
        auto answer = co_await read_packet(tls->stream, options.max_incoming_packet);
        if (!answer)
            co_return std::unexpected(Error { .text = answer.error(), .refused = std::nullopt });
        // A CONNACK has a body of exactly two bytes: flags, then the return code read below.
        if ((answer->header & 0xf0) != 0x20 || answer->body.size() != 2)
            co_return std::unexpected(
                Error { .text = "protocol error: no CONNACK", .refused = std::nullopt });
        auto code = static_cast<std::uint8_t>(answer->body[1]);
        if (code != 0)
            co_return std::unexpected(Error { .text = refusal_text(code), .refused = code });
        co_return Established { std::move(tls) };
    }

}

Queue::Queue(asio::any_io_executor strand_executor, std::size_t limit)
    : strand(std::move(strand_executor))
    , capacity(limit)
    , wake_up(strand)
{
}

Client::Client(std::shared_ptr<Queue> queue)
    : m_queue(std::move(queue))
{
}

// Does not wait: a full queue is an error for the caller. Success means that the request is
// queued, not that it was sent.
std::expected<void, std::string> Client::try_request(Request request) const
{
    {
        std::scoped_lock guard(m_queue->lock);
        if (m_queue->requests.size() >= m_queue->capacity)
            return std::unexpected(std::string("request queue full"));
        m_queue->requests.push_back(std::move(request));
    }
    auto queue = m_queue;
    // The timer belongs to the strand, so the cancel is posted there. That also prevents a lost
    // wake-up: if the loop has just found the queue empty, the cancel runs only after it has begun
    // to wait. The captured share keeps the queue alive until then.
    asio::post(queue->strand, [queue] { queue->wake_up.cancel(); });
    return {};
}

EventLoop::EventLoop(Options options, std::shared_ptr<Queue> queue)
    : m_options(std::move(options))
    , m_queue(std::move(queue))
{
}

// The source is left without a connection, so its destructor closes nothing.
EventLoop::EventLoop(EventLoop&&) noexcept = default;

EventLoop::~EventLoop() { drop_connection(); }

// Closing comes before letting go: the reader holds a share too, and without the close it would
// keep the socket open. Does nothing when there is no connection.
void EventLoop::drop_connection()
{
    if (m_connection)
        m_connection->close();
    m_connection.reset();
}

// Also throws away queued requests. A plain connection error leaves them queued, and they go out
// after the next connect.
void EventLoop::clean()
{
    drop_connection();
    std::scoped_lock guard(m_queue->lock);
    m_queue->requests.clear();
}

// One call gives one event or one error. Calls have to follow one another, since they share the
// connection, the timer and the packet id.
framework::Task<std::expected<Event, Error>> EventLoop::poll()
{
    if (!m_connection)
        co_return co_await connect();
    co_return co_await next();
}

framework::Task<std::expected<Event, Error>> EventLoop::connect()
{
    auto steps = establish(m_options);
    // One limit covers all steps together, from the TLS context to the CONNACK.
    auto established = co_await within(std::move(steps), m_options.connect_timeout, *m_options.clock);
    if (!established)
        co_return std::unexpected(Error { .text = "connection timed out", .refused = std::nullopt });
    if (!*established)
        co_return std::unexpected(std::move(established->error()));
    auto executor = co_await asio::this_coro::executor;
    m_connection = std::make_shared<Connection>(std::move((*established)->tls), m_queue);
    auto reader = read_packets(m_connection, m_options.max_incoming_packet);
    // The reader starts only now, because establish reads the CONNACK from the stream itself. It
    // runs on the executor of this coroutine, and its end shows up as an error in the incoming
    // list.
    asio::co_spawn(executor, std::move(reader), asio::detached);
    ConnAck accepted;
    co_return accepted;
}

framework::Task<std::expected<Event, Error>> EventLoop::next()
{
    while (true) {
        // This share keeps the connection valid for the rest of the turn, across suspensions and
        // after drop_connection.
        auto connection = m_connection;
        // Received packets come before sending and before the deadline, so a ping answer that has
        // already arrived is counted before the keep-alive is judged.
        if (!connection->incoming.empty()) {
            auto read = std::move(connection->incoming.front());
            connection->incoming.pop_front();
            if (!read) {
                drop_connection();
                co_return std::unexpected(Error { .text = std::move(read.error()), .refused = std::nullopt });
            }
            if (auto event = decode(*read, *connection))
                co_return std::move(*event);
            continue;
        }
        std::optional<Request> queued;
        {
            // The lock covers taking one request and is released before anything is awaited.
            std::scoped_lock guard(m_queue->lock);
            if (!m_queue->requests.empty()) {
                queued = std::move(m_queue->requests.front());
                m_queue->requests.pop_front();
            }
        }
        auto now = Clock::now();
        // Counts from the open ping if there is one, otherwise from the last write. With a
        // keep-alive of 30 s and no traffic, a ping goes out at 30 s; if it is still unanswered at
        // 60 s, the session ends.
        auto deadline = connection->ping_sent.value_or(connection->last_sent) + m_options.keep_alive;
        std::string bytes;
        if (queued) {
            bytes = encode(*queued, m_packet_id);
            // A request above the size limit is dropped, and the loop goes on with the next one.
            if (bytes.size() > m_options.max_outgoing_packet)
                continue;
        } else if (now >= deadline) {
            if (connection->ping_sent) {
                drop_connection();
                co_return std::unexpected(Error { .text = "keep-alive time-out", .refused = std::nullopt });
            }
            bytes = packet(0xc0, "");
            connection->ping_sent = now;
        } else {
            m_queue->wake_up.expires_at(deadline);
            co_await m_queue->wake_up.async_wait(use_tuple);
            // A wake-up and a stop both end the wait with the same error, so the coroutine's
            // cancellation state has to tell them apart.
            auto cancelled = (co_await asio::this_coro::cancellation_state).cancelled();
            if (cancelled != asio::cancellation_type::none) {
                drop_connection();
                co_return std::unexpected(Error { .text = "session stopped", .refused = std::nullopt });
            }
            continue;
        }
        auto [error, written]
            = co_await asio::async_write(connection->tls->stream, asio::buffer(bytes), use_tuple);
        // The request taken from the queue is not put back, so a failed write loses it.
        if (error) {
            drop_connection();
            co_return std::unexpected(Error { .text = error.message(), .refused = std::nullopt });
        }
        connection->last_sent = Clock::now();
    }
}

// Client and loop share one queue; the strand given here is the one on which the loop has to be
// polled.
std::pair<Client, EventLoop> create(Options options, std::size_t capacity, asio::any_io_executor strand)
{
    auto queue = std::make_shared<Queue>(std::move(strand), capacity);
    return { Client(queue), EventLoop(std::move(options), queue) };
}

}
