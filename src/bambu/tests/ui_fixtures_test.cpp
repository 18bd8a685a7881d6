// Writes the JSON forms the interface reads (printer records, discovery and
// presence, printer states) into ui/bambu/fixtures, where the interface's
// tests take them from, so those tests always read what this backend sends.
#include "src/bambu/manager.hpp"
#include "src/bambu/registry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

// `extern` is needed here: a const array at namespace scope is otherwise private to its file and
// would need its value on the spot.
extern char const kUiFixturesDir[]; // the interface's Bambu fixtures folder

using namespace kelvora::bambu;
namespace discovery = kelvora_bambu::bambu::discovery;
namespace ssdp = kelvora_bambu::bambu::ssdp;
namespace state = kelvora_bambu::state;

namespace {

// Replaces the fixture on each run. The ordered JSON type keeps keys in the order they were added,
// so unchanged data gives an unchanged file. The temporary stream is flushed and closed at the end
// of its statement.
void write_fixture(std::string const& name, nlohmann::ordered_json const& json)
{
    std::filesystem::path dir(kUiFixturesDir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / (name + ".json")) << json.dump(2) << '\n';
}

// The common start for the state events: an online printer with no job, errors or chamber reading
// set here. Each event changes its own copy.
state::PrinterState base_state()
{
    state::PrinterState printer;
    printer.id = "bambu:01P00A123456789";
    printer.serial = "01P00A123456789";
    printer.model = "P1S";
    printer.connection = state::Connection::Online;
    // The current reading comes first, then the target. 215.5 is exact in binary, so the fixture
    // shows no rounding digits.
    printer.temps.nozzle = { 215.5f, 220 };
    printer.temps.bed = { 60, 60 };
    printer.observed_at = 1765700000;
    return printer;
}

}

TEST(UiFixtures, PrinterRecords)
{
    // The two records cover both levels: this one has no host, the next one has a host and
    // control.
    PrinterDto send { .id = "bambu:01S00C987654321",
        .serial = "01S00C987654321",
        .model_code = "C12",
        .model_name = "P1S",
        .name = "Workshop P1S",
        .level = Level::Send,
        .host = std::nullopt,
        .added_at = "2026-12-01T10:00:00Z" };
    PrinterDto control { .id = "bambu:01P00A123456789",
        .serial = "01P00A123456789",
        .model_code = "O1D",
        .model_name = "H2D",
        .name = "Big H2D",
        .level = Level::Control,
        .host = "192.168.1.40",
        .added_at = "2026-12-02T09:30:00Z" };
    auto list = nlohmann::ordered_json::array({ to_json(send), to_json(control) });
    EXPECT_EQ(list[0]["level"], "send");
    EXPECT_EQ(list[1]["host"], "192.168.1.40");
    write_fixture("printers", list);
}

TEST(UiFixtures, DiscoveryAndPresence)
{
    // Has every optional field filled, while the next device leaves its name, firmware and bound
    // state empty. Here `bound` is a plain false, which must stay distinct from the other's
    // unknown.
    discovery::SeenDto lan { .serial = "01S00C987654321",
        .model_code = "C12",
        .model_name = "P1S",
        .device_name = "Workshop P1S",
        .host = "192.168.1.41",
        .firmware = "01.08.00.00",
        .mode = ssdp::Mode::Lan,
        .bound = false,
        .online = true,
        .last_seen_ms = 1765700000123 };
    discovery::SeenDto cloud { .serial = "03W00X111222333",
        .model_code = "N2S",
        .model_name = "A1",
        .device_name = std::nullopt,
        .host = "192.168.1.42",
        .firmware = std::nullopt,
        .mode = ssdp::Mode::Cloud,
        .bound = std::nullopt,
        .online = false,
        .last_seen_ms = 1765699000000 };
    write_fixture("seen", to_json(std::vector { lan, cloud }));
    // The two outcomes of a discovery: devices without an error, then an error with an empty
    // device list.
    write_fixture("discover", to_json(discovery::DiscoverDto { .devices = { lan }, .error = std::nullopt }));
    write_fixture(
        "discover-bind-failed", to_json(discovery::DiscoverDto { .devices = {}, .error = "bind_failed" }));
}

TEST(UiFixtures, StateEvents)
{
    // The fullest state: a job with every field, a chamber reading, and errors of three
    // severities. The 3661 seconds left are 1 h 1 min 1 s, so each unit of a displayed time is in
    // use.
    auto printing = base_state();
    printing.activity = state::Activity::Printing;
    printing.job = state::Job { .name = "bracket_v2.gcode.3mf",
        .progress = 42,
        .layer = state::Layer { 37, 120 },
        .remaining_sec = 3661 };
    printing.temps.chamber = state::Temp { 35, 0 };
    printing.errors = {
        { .code = "0300-4000-0002-0001",
            .severity = state::Severity::Fatal,
            .text = "Heatbed temperature malfunction" },
        { .code = "0700-2000-0002-0002",
            .severity = state::Severity::Warning,
            .text = "Filament is running low" },
        { .code = "0500-0100-0003-0004", .severity = state::Severity::Info, .text = "Chamber door is open" },
    };
    // The sparsest job: an empty name, and neither layer nor remaining time.
    auto paused = base_state();
    paused.activity = state::Activity::Paused;
    paused.job
        = state::Job { .name = "", .progress = 7, .layer = std::nullopt, .remaining_sec = std::nullopt };
    auto offline = base_state();
    offline.connection = state::Connection::Offline;
    offline.activity = state::Activity::Idle;
    // NaN stands for a reading that is not known. JSON has no NaN, so it has to reach the
    // interface as null, which is checked below.
    offline.temps.nozzle = { std::numeric_limits<float>::quiet_NaN(), 0 };
    auto events = nlohmann::ordered_json::array();
    // The order matters: the checks below take index 1 as the paused printer and index 2 as the
    // offline one.
    for (auto const& printer : { printing, paused, offline })
        events.push_back(to_json(StateEvent { .id = printer.id, .state = printer }));
    EXPECT_TRUE(events[2]["state"]["temps"]["nozzle"]["current"].is_null());
    // A missing layer is left out of the job, not sent as null.
    EXPECT_FALSE(events[1]["state"]["job"].contains("layer"));
    write_fixture("states", events);
}
