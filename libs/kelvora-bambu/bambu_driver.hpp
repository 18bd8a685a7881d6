// One control-level Bambu Lab printer: a handle (state, commands) and a
// background task that keeps the MQTT session, projects every report into
// the printer state, settles command answers and reconnects with a growing
// delay. Dropping the handle ends the task and the session.
// Threads: the handle from any task; the session task runs on a strand of
// its own. The snapshot lock and the pending-commands lock are never held
// together.
#pragma once

#include "libs/kelvora-bambu/commands.hpp"
#include "libs/kelvora-bambu/driver.hpp"
#include "libs/kelvora-bambu/mqtt.hpp"
#include "libs/kelvora-bambu/projection.hpp"
#include "libs/kelvora-bambu/tls.hpp"

#include "framework/core/clock.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace boost::asio {
class cancellation_signal;
}

namespace kelvora_bambu::bambu {

struct BambuTarget {
    std::string host;
    std::string serial;
    std::string model; // a model code or name
    std::string access_code;
};

struct DriverOptions {
    tls::Roots roots { tls::embedded_roots() };
    std::chrono::milliseconds first_delay { 1000 };
    std::chrono::milliseconds longest_delay { 30'000 };
    // The clock of the connect limit and the reconnect delays.
    framework::Clock const* clock { &framework::steady_clock() };
};

class BambuDriver final : public driver::PrinterDriver {
public:
    // Starts connecting at once; never fails.
    static std::shared_ptr<BambuDriver> spawn(BambuTarget target, DriverOptions options = {});
    ~BambuDriver() override;

    framework::Task<std::expected<state::PrinterState, driver::DriverError>> state() override;
    framework::Task<driver::Outcome> execute(driver::Command command) override;

    // What the session task and the handle share, behind one lock.
    struct Shared {
        Shared(std::string serial, std::string_view model);
        void on_report(nlohmann::json const& report, std::int64_t now);

        std::mutex lock;
        projection::Accumulator accumulator;
        std::int64_t observed_at { 0 };
        bool session_open { false };
        bool gcode_seen { false };
    };

    BambuDriver(std::string serial, std::shared_ptr<Shared> shared, mqtt::Client client,
        std::shared_ptr<commands::PendingCommands> pending, std::shared_ptr<std::atomic<bool>> stopped,
        std::shared_ptr<boost::asio::cancellation_signal> abort, boost::asio::any_io_executor strand);

private:
    std::string m_serial;
    std::shared_ptr<Shared> m_shared;
    mqtt::Client m_client;
    std::shared_ptr<commands::PendingCommands> m_pending;
    std::atomic<std::uint64_t> m_sequence;
    std::shared_ptr<std::atomic<bool>> m_stopped;
    std::shared_ptr<boost::asio::cancellation_signal> m_abort;
    boost::asio::any_io_executor m_strand;
};

}
