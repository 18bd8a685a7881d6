// A small MQTT 3.1.1 client over TLS: the handle queues subscriptions and
// publications without waiting into a bounded channel; the event loop
// connects on demand and yields each incoming packet (connection
// acknowledgement, publication, subscription acknowledgement, ping answer)
// or an error per step. Quality of service 0 only.
// Threads: the handle from any thread; the event loop from one task on the
// strand given to `create` (the connection's reader runs there too).
#pragma once

#include "libs/kelvora-bambu/net.hpp"
#include "libs/kelvora-bambu/tls.hpp"

#include "framework/core/clock.hpp"
#include "framework/core/task.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvora_bambu::mqtt {

struct Options {
    std::string host;
    std::uint16_t port { 8883 };
    std::string client_id;
    std::string user_name;
    std::string password;
    std::chrono::seconds keep_alive { 15 };
    bool clean_session { true };
    std::size_t max_incoming_packet { 1 << 20 };
    std::size_t max_outgoing_packet { 64 << 10 };
    std::chrono::seconds connect_timeout { 10 };
    // The clock the connect limit goes by.
    framework::Clock const* clock { &framework::steady_clock() };
    // Makes the TLS configuration of each connection.
    std::function<std::expected<bambu::tls::SslCtxPtr, std::string>()> tls;
};

struct ConnAck {
    std::uint8_t code { 0 };
};
struct Message {
    std::string topic;
    std::string payload;
};
struct SubAck {
    std::vector<std::uint8_t> codes;
};
struct PingResp { };
using Event = std::variant<ConnAck, Message, SubAck, PingResp>;

struct Error {
    std::string text;
    // The CONNACK return code when the broker refused the connection.
    std::optional<std::uint8_t> refused;
};

struct Subscribe {
    std::string topic;
};
struct Publish {
    std::string topic;
    std::string payload;
};
using Request = std::variant<Subscribe, Publish>;
// The requests between the handle and the loop, and the loop's wake-up
// timer (touched on the strand only).
struct Queue {
    Queue(boost::asio::any_io_executor strand, std::size_t capacity);
    void wake();

    boost::asio::any_io_executor strand;
    std::size_t capacity;
    std::mutex lock;
    std::deque<Request> requests;
    boost::asio::steady_timer wake_up;
};

class Client {
public:
    explicit Client(std::shared_ptr<Queue> queue);
    // Fails at once when `capacity` requests wait already.
    std::expected<void, std::string> try_request(Request request) const;

private:
    std::shared_ptr<Queue> m_queue;
};

class EventLoop {
public:
    EventLoop(Options options, std::shared_ptr<Queue> queue);
    EventLoop(EventLoop&&) noexcept;
    ~EventLoop();

    framework::Task<std::expected<Event, Error>> poll();
    // Forgets the session: drops the connection and every queued request.
    void clean();

    // One TLS connection and its reader's packets (the source has it).
    struct Connection;

private:
    framework::Task<std::expected<Event, Error>> connect();
    framework::Task<std::expected<Event, Error>> next();
    void drop_connection();

    Options m_options;
    std::shared_ptr<Queue> m_queue;
    std::shared_ptr<Connection> m_connection;
    std::uint16_t m_packet_id { 0 };
};

std::pair<Client, EventLoop> create(
    Options options, std::size_t capacity, boost::asio::any_io_executor strand);

}
