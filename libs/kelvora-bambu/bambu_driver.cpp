/*
 * Keeps an MQTT session with one printer alive and offers its state and commands to callers. spawn
 * starts the run task on a strand; the task polls the event loop, reconnects with growing delays
 * and feeds reports into Shared, while BambuDriver reads Shared under its lock and queues commands
 * through its copy of the client. A command and its answer meet in PendingCommands by sequence id.
 * The task owns its Session and not the driver, so the driver's destructor can end it through the
 * stop flag and the cancellation signal.
 */
#include "libs/kelvora-bambu/bambu_driver.hpp"

#include "libs/kelvora-bambu/session.hpp"

#include "framework/core/log.hpp"
#include "framework/core/runtime.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <fmt/format.h>

namespace kelvora_bambu::bambu {

namespace asio = boost::asio;
using framework::log::Level;

namespace {

    constexpr char const* log_target = "kelvora_bambu::bambu::driver";

    // A clock set before 1970 yields 0 and not a negative time.
    std::int64_t unix_now()
    {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch())
                           .count();
        return seconds < 0 ? 0 : seconds;
    }

    // `fields` is appended as it is, so callers start it with a space.
    void log(Level level, std::string const& serial, std::string_view message, std::string const& fields = {})
    {
        framework::log::record(level, log_target, "{} serial={}{}", message, serial, fields);
    }

    // Dumps the member as JSON, so the log tells the string "12" from the number 12. An absent
    // member gives a placeholder.
    std::string raw_member(nlohmann::json const& print, char const* name)
    {
        auto found = print.find(name);
        return found == print.end() ? std::string("<нет>") : found->dump();
    }

    // What the run task works with. The shared pointers are the parts that the driver object holds
    // too; the event loop is the task's alone.
    struct Session {
        mqtt::EventLoop loop;
        mqtt::Client client;
        std::shared_ptr<BambuDriver::Shared> shared;
        std::shared_ptr<commands::PendingCommands> pending;
        std::string serial;
        DriverOptions options;
        std::shared_ptr<std::atomic<bool>> stopped;
        // The task's cancellation slot lives in it, so it must outlive the task.
        std::shared_ptr<asio::cancellation_signal> abort;

        // Runs on each ConnAck, because a clean session keeps no subscription from the connection
        // before. The subscription is requested ahead of the full report, so that the report has a
        // topic to arrive on. A request that cannot be queued is only logged, and the session
        // still counts as open.
        void open_session()
        {
            auto subscribed = client.try_request(mqtt::Subscribe { "device/" + serial + "/report" });
            if (!subscribed)
                log(Level::Warn, serial, "подписка на отчёты не ушла", " error=" + subscribed.error());
            auto asked = client.try_request(
                mqtt::Publish { "device/" + serial + "/request", commands::pushall().dump() });
            if (!asked)
                log(Level::Warn, serial, "запрос полного отчёта не ушёл", " error=" + asked.error());
            {
                // Opening the flag last means that execute() cannot queue a command ahead of the
                // two requests above.
                std::scoped_lock guard(shared->lock);
                shared->session_open = true;
                shared->observed_at = unix_now();
                shared->accumulator.connection = state::Connection::Online;
            }
            log(Level::Info, serial, "сессия с принтером открыта");
        }

        // Closes the session for callers before the loop is cleaned, so execute() refuses new
        // commands from then on. Reconnecting is left to run().
        void session_lost(mqtt::Error const& error)
        {
            // In MQTT 3.1.1 the refusal codes 4 and 5 mean bad credentials and not authorized;
            // other failures are classified from the error text.
            auto connection = (error.refused == 4 || error.refused == 5)
                ? state::Connection::Unauthorized
                : session::classify_disconnect(error.text);
            {
                std::scoped_lock guard(shared->lock);
                shared->session_open = false;
                shared->accumulator.connection = connection;
            }
            loop.clean();
            log(Level::Warn, serial, "сессия с принтером прервана",
                fmt::format(" error={} connection={}", error.text, state::connection_name(connection)));
        }

        // Handles one report in two steps: an answer to a command is matched with its waiting
        // caller, and then the report goes into the accumulated state whether it was an answer or
        // not. A payload that is not JSON is dropped and does not refresh observed_at.
        void on_message(mqtt::Message const& message)
        {
            auto now = unix_now();
            auto report = framework::parse_json(message.payload);
            if (!report) {
                log(Level::Debug, serial, "в теме report не JSON, пропущено");
                return;
            }
            auto answer = commands::reply(*report);
            if (!answer) {
                auto print = report->is_object() ? report->find("print") : report->end();
                if (report->is_object() && print != report->end() && print->is_object()
                    && print->contains("result")) {
                    log(Level::Debug, serial,
                        "ответ принтера без читаемого sequence_id: сверить с командой нечем",
                        fmt::format(" command={} sequence_id={} result={} reason={}",
                            raw_member(*print, "command"), raw_member(*print, "sequence_id"),
                            raw_member(*print, "result"), raw_member(*print, "reason")));
                }
            } else {
                // Taking the entry out of the pending set means a repeated answer finds nothing to
                // complete the second time.
                auto entry = pending->take_matching(*answer);
                if (entry)
                    entry->reply->try_send(boost::system::error_code {}, answer->outcome());
                std::string waiting;
                for (auto const& [id, name] : pending->waiting_for())
                    waiting += fmt::format("({}, {})", id, name);
                log(Level::Debug, serial, "ответ принтера на команду",
                    fmt::format(" sequence_id={} command={} result={} reason={} matched={} waiting=[{}]",
                        answer->sequence_id, answer->command, answer->result, answer->reason,
                        entry.has_value(), waiting));
                // Only an answer to a command of this driver may change the connection state. A
                // success shows that the printer obeys commands and restores Online; a
                // verification failure marks developer mode as off, and other refusals leave the
                // state alone.
                if (entry) {
                    std::scoped_lock guard(shared->lock);
                    if (answer->outcome()) {
                        if (shared->session_open)
                            shared->accumulator.connection = state::Connection::Online;
                    } else if (answer->is_verification_failure()) {
                        shared->accumulator.connection = state::Connection::DeveloperModeOff;
                    }
                }
            }
            // on_report takes the same lock, so the guard above must have ended by now.
            shared->on_report(*report, now);
        }
    };

    // Polls until stopped, taking the session by shared pointer so that it lives as long as the
    // coroutine. The flag is tested again after each poll, since the driver may have gone during
    // the wait.
    framework::Task<void> run(std::shared_ptr<Session> session)
    {
        auto delay = session->options.first_delay;
        bool reset = false;
        while (!session->stopped->load()) {
            auto event = co_await session->loop.poll();
            if (session->stopped->load())
                co_return;
            if (!event) {
                session->session_lost(event.error());
                auto const& clock = *session->options.clock;
                // The current delay is waited first and doubled after. With a first delay of 1 s
                // and a longest of 5 s, the waits are 1, 2, 4, 5, 5.
                co_await clock.sleep_until(clock.now() + delay);
                delay = std::min(delay * 2, session->options.longest_delay);
                continue;
            }
            // Connecting alone does not reset the delay; the first message after it does. A
            // printer that accepts connections and drops them before sending anything therefore
            // still meets growing pauses.
            if (std::holds_alternative<mqtt::ConnAck>(*event)) {
                reset = true;
                session->open_session();
            } else if (auto const* message = std::get_if<mqtt::Message>(&*event)) {
                if (reset) {
                    delay = session->options.first_delay;
                    reset = false;
                }
                session->on_message(*message);
            } else if (auto const* acknowledged = std::get_if<mqtt::SubAck>(&*event)) {
                // Codes from 0x80 up report a refused subscription. The session stays open
                // regardless, so commands can still be sent.
                if (std::ranges::any_of(acknowledged->codes, [](std::uint8_t code) { return code >= 0x80; }))
                    log(Level::Warn, session->serial,
                        "принтер отказал в подписке на отчёты: отчётов не будет");
            } else if (std::holds_alternative<mqtt::PingResp>(*event)) {
                // A ping answer shows that the printer is still there, so the last known state
                // counts as fresh even when no report has come.
                std::scoped_lock guard(session->shared->lock);
                if (session->shared->session_open)
                    session->shared->observed_at = unix_now();
            }
        }
    }

}

BambuDriver::Shared::Shared(std::string serial, std::string_view model)
    : accumulator(std::move(serial), model)
{
    accumulator.connection = state::Connection::Offline;
}

// Folds a report into the state in one locked step, so state() never sees it half applied.
// gcode_seen is set by the first string gcode_state and is not cleared here, so it outlasts a
// reconnect.
void BambuDriver::Shared::on_report(nlohmann::json const& report, std::int64_t now)
{
    std::scoped_lock guard(lock);
    accumulator.apply(report);
    if (report.is_object()) {
        auto print = report.find("print");
        if (print != report.end() && print->is_object()) {
            auto gcode_state = print->find("gcode_state");
            if (gcode_state != print->end() && gcode_state->is_string())
                gcode_seen = true;
        }
    }
    observed_at = now;
}

BambuDriver::BambuDriver(std::string serial, std::shared_ptr<Shared> shared, mqtt::Client client,
    std::shared_ptr<commands::PendingCommands> pending, std::shared_ptr<std::atomic<bool>> stopped,
    std::shared_ptr<asio::cancellation_signal> abort, asio::any_io_executor strand)
    : m_serial(std::move(serial))
    , m_shared(std::move(shared))
    , m_client(std::move(client))
    , m_pending(std::move(pending))
    , m_sequence(1'000'000 + session::subsecond_nanos_now())
    , m_stopped(std::move(stopped))
    , m_abort(std::move(abort))
    , m_strand(std::move(strand))
{
}

// Builds the parts that driver and task share, starts the task and returns the driver without
// waiting for a connection. Until the first ConnAck, state() shows Offline and execute() reports
// Unreachable.
std::shared_ptr<BambuDriver> BambuDriver::spawn(BambuTarget target, DriverOptions options)
{
    auto [host, port] = session::endpoint(target.host);
    auto serial = target.serial;
    // Copied out now because `options` is moved into the session below, while the TLS callback
    // needs the roots whenever it is called.
    auto roots = options.roots;
    mqtt::Options mqtt_options {
        .host = host,
        .port = port,
        .client_id = session::client_id(target.serial, session::subsecond_nanos_now()),
        .user_name = std::string(session::user_name),
        .password = target.access_code,
        .keep_alive = std::chrono::seconds(session::keep_alive_seconds),
        .clean_session = true,
        .max_incoming_packet = session::max_incoming_packet,
        .max_outgoing_packet = session::max_outgoing_packet,
        .clock = options.clock,
        .tls = [serial, roots] { return tls::client_config(serial, roots); },
    };
    auto strand = asio::make_strand(framework::runtime::io());
    auto [client, loop] = mqtt::create(std::move(mqtt_options), session::request_capacity, strand);
    auto shared = std::make_shared<Shared>(target.serial, target.model);
    auto pending = std::make_shared<commands::PendingCommands>();
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    auto abort = std::make_shared<asio::cancellation_signal>();
    auto session = std::make_shared<Session>(Session {
        .loop = std::move(loop),
        .client = client,
        .shared = shared,
        .pending = pending,
        .serial = target.serial,
        .options = std::move(options),
        .stopped = stopped,
        .abort = abort,
    });
    // The slot belongs to `abort`, which the session and the driver both hold, so the signal
    // exists for as long as either does.
    asio::co_spawn(
        strand, run(std::move(session)), asio::bind_cancellation_slot(abort->slot(), asio::detached));
    return std::make_shared<BambuDriver>(std::move(target.serial), std::move(shared), std::move(client),
        std::move(pending), std::move(stopped), std::move(abort), asio::any_io_executor(strand));
}

// Does not wait for the task to end. The flag stops it at its next check, and the signal
// interrupts a wait in poll or sleep.
BambuDriver::~BambuDriver()
{
    m_stopped->store(true);
    // A cancellation signal is not thread-safe, so it is emitted on the task's own strand. The
    // handler holds its own pointer because the driver is gone by the time it runs.
    asio::post(m_strand, [abort = m_abort] { abort->emit(asio::cancellation_type::terminal); });
}

// Answers from the accumulated reports and sends nothing to the printer.
framework::Task<std::expected<state::PrinterState, driver::DriverError>> BambuDriver::state()
{
    std::scoped_lock guard(m_shared->lock);
    auto state = m_shared->accumulator.state(m_shared->observed_at);
    // Without a gcode_state so far, the accumulator's activity has no report behind it. Only the
    // returned copy is changed.
    if (!m_shared->gcode_seen)
        state.activity = state::Activity::Unknown;
    co_return state;
}

// Sends one command and waits for the printer's answer. The lock is taken in short blocks and
// released before the co_await, because a suspended coroutine holding it would block the run task
// that delivers the answer.
framework::Task<driver::Outcome> BambuDriver::execute(driver::Command command)
{
    {
        std::scoped_lock guard(m_shared->lock);
        if (!m_shared->session_open)
            co_return std::unexpected(driver::Unreachable { "нет связи с принтером" });
    }
    auto id = m_sequence.fetch_add(1);
    // Enlisted before sending, since the answer may arrive on the strand as soon as the message is
    // out.
    auto channel = m_pending->enlist(id, command);
    mqtt::Publish message { .topic = "device/" + m_serial + "/request",
        .payload = commands::encode(command, id).dump() };
    std::optional<std::string> failure;
    {
        // The session may have closed since the first check. Testing and queueing under one lock
        // keeps session_lost() from closing it in between.
        std::scoped_lock guard(m_shared->lock);
        if (!m_shared->session_open) {
            failure = "связь с принтером потеряна";
        } else if (auto queued = m_client.try_request(std::move(message)); !queued) {
            failure = "команда не ушла: " + queued.error();
        }
    }
    if (failure) {
        // No answer can come for a command that was not queued, so its entry must not stay among
        // the pending ones.
        m_pending->forget_now(id);
        co_return std::unexpected(driver::Unreachable { *failure });
    }
    auto outcome = co_await m_pending->await_reply(std::move(channel), id);
    if (!outcome) {
        if (std::holds_alternative<driver::NotConfirmed>(outcome.error()))
            log(Level::Warn, m_serial, "принтер не подтвердил команду за отведённое время",
                fmt::format(" command={} sequence_id={}", driver::command_name(command), id));
        else if (auto const* rejected = std::get_if<driver::Rejected>(&outcome.error()))
            log(Level::Warn, m_serial, "принтер отклонил команду",
                fmt::format(" command={} sequence_id={} reason={}", driver::command_name(command), id,
                    rejected->reason));
    }
    co_return outcome;
}

}
