// A Bambu printer's MQTT side for tests: a client of the test broker that
// answers pushall with a full report and commands with sequence-id replies
// ("stop" is refused with the reason "busy"), publishing on the report
// topic only.
#pragma once

#include "libs/kelvora-bambu/mqtt.hpp"

#include "framework/core/json.hpp"
#include "framework/core/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>

namespace test_printer {

using namespace kelvora_bambu;
using namespace std::chrono_literals;
using bambu::tls::Roots;

// Construction only launches the coroutine, so the printer may not be connected yet when the
// constructor returns. Everything the coroutine needs is moved or copied into it, and it never
// touches the object itself.
struct Simulator {
    // Shared with the coroutine, which may still be running after this object is gone.
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);

    Simulator(std::string host, std::string serial, std::string code, Roots roots)
    {
        auto [name, port] = std::pair<std::string, std::uint16_t>(
            host.substr(0, host.find(':')), std::stoi(host.substr(host.find(':') + 1)));
        mqtt::Options options {
            .host = name,
            .port = port,
            .client_id = "printer-" + serial,
            .user_name = "bblp",
            .password = code,
            .tls = [roots, serial] { return bambu::tls::client_config(serial, roots); },
        };
        // The coroutine and the MQTT client run on one strand, so their handlers do not overlap
        // even if several threads serve the io_context.
        auto strand = boost::asio::make_strand(framework::runtime::io());
        auto [client, loop] = mqtt::create(std::move(options), 16, strand);
        boost::asio::co_spawn(
            strand, run(std::move(client), std::move(loop), stopped, serial), boost::asio::detached);
    }
    // Only asks for the end and does not wait. The flag is checked between events, so a pending
    // poll has to return before the coroutine finishes.
    ~Simulator() { stopped->store(true); }

    static framework::Task<void> run(mqtt::Client client, mqtt::EventLoop loop,
        std::shared_ptr<std::atomic<bool>> stopped, std::string serial)
    {
        std::string const report_topic = std::string("device/") + serial + "/report";
        // Lives outside the loop, so a paused printer is still paused after a reconnect.
        std::string gcode_state = "RUNNING";
        while (!stopped->load()) {
            auto event = co_await loop.poll();
            // An error here is not final: the loop pauses for 100 ms and polls again, so it does
            // not spin while the broker is down.
            if (!event) {
                loop.clean();
                boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, 100ms);
                co_await pause.async_wait(boost::asio::use_awaitable);
                continue;
            }
            // Subscribing on each ConnAck, rather than once at the start, renews the subscription
            // after every reconnect.
            if (std::holds_alternative<mqtt::ConnAck>(*event)) {
                mqtt::Subscribe subscribe { std::string("device/") + serial + "/request" };
                client.try_request(subscribe);
            }
            // Two kinds of event lead to an answer: an incoming message, and the SubAck, which is
            // treated as a pushall. The unasked report therefore goes out only after the broker
            // has confirmed the subscription, so a test that has seen it can send commands.
            auto const* message = std::get_if<mqtt::Message>(&*event);
            if (!message && !std::holds_alternative<mqtt::SubAck>(*event))
                continue;
            // A printer reports unasked once it is up, and on pushall.
            auto request = message ? framework::parse_json(message->payload).value()
                                   : nlohmann::json { { "pushing", {} } };
            nlohmann::json answer;
            if (request.contains("pushing")) {
                answer = { { "print",
                    { { "gcode_state", gcode_state }, { "nozzle_temper", 215.5 }, { "bed_temper", 60 },
                        { "subtask_name", "Benchy" }, { "mc_percent", 42 } } } };
            } else if (request.contains("print")) {
                auto const& print = request["print"];
                auto command = print["command"].get<std::string>();
                // Echoing the sequence id lets the sender match the reply. A "pause" with id "7"
                // is answered by command "pause", id "7", result "success" and gcode_state
                // "PAUSE", wrapped in "print".
                nlohmann::json reply = { { "command", command }, { "sequence_id", print["sequence_id"] } };
                // A refused stop leaves gcode_state as it was, so later reports still show the old
                // state.
                if (command == "stop") {
                    reply["result"] = "failed";
                    reply["reason"] = "busy";
                } else {
                    // Any other command, "resume" included, sets the state to RUNNING, and the
                    // next full report shows it too.
                    gcode_state = command == "pause" ? "PAUSE" : "RUNNING";
                    reply["result"] = "success";
                    reply["gcode_state"] = gcode_state;
                }
                answer = { { "print", reply } };
            }
            mqtt::Publish publish { report_topic, answer.dump() };
            client.try_request(publish);
        }
    }
};

}
