// The vendor-neutral picture of one control-level printer: session state,
// activity, job, temperatures, health messages and the last report time.
// Plain values; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora_bambu::state {

// Each enumerator has its word in the matching name function; one added here without a case there
// would be reported under that function's fallback name.
enum class Connection { Online, Offline, Unauthorized, DeveloperModeOff, HostUnavailable };
enum class Activity { Idle, Printing, Paused, Error, Finished, Unknown };
enum class Severity { Info, Warning, Fatal };

std::string_view connection_name(Connection value);
std::string_view activity_name(Activity value);
std::string_view severity_name(Severity value);

struct Layer {
    std::uint32_t current { 0 };
    std::uint32_t total { 0 };
    bool operator==(Layer const&) const = default;
};

struct Job {
    std::string name;
    std::uint8_t progress { 0 };
    std::optional<Layer> layer;
    std::optional<std::uint32_t> remaining_sec;
    bool operator==(Job const&) const = default;
};

struct Temp {
    float current { 0 };
    float target { 0 };
    // Compares floats exactly, and NaN differs from itself, so a state holding a NaN never equals
    // even its own copy.
    bool operator==(Temp const&) const = default;
};

struct Temps {
    Temp nozzle;
    Temp bed;
    // Empty for a printer that gives no chamber reading; the JSON then has no chamber key.
    std::optional<Temp> chamber;
    bool operator==(Temps const&) const = default;
};

struct PrinterError {
    std::string code;
    Severity severity { Severity::Warning };
    std::string text;
    bool operator==(PrinterError const&) const = default;
};

// The defaults describe a printer not heard from yet: offline, activity unknown and a report time
// of zero.
struct PrinterState {
    std::string id;
    std::string serial;
    std::string model;
    std::string vendor { "bambu" };
    Connection connection { Connection::Offline };
    Activity activity { Activity::Unknown };
    std::optional<Job> job;
    Temps temps;
    std::vector<PrinterError> errors;
    std::int64_t observed_at { 0 };
    // The report time takes part, so two states that differ only in when they were observed are
    // unequal.
    bool operator==(PrinterState const&) const = default;
};

nlohmann::ordered_json to_json(PrinterState const& state);

}
