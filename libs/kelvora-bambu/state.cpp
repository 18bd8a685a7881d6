/*
 * Turns a printer state into JSON and its enumerations into the words used there. The conversion
 * walks the state once, building the nested job, temperature and error objects and moving each
 * into the result. Values that may be missing are handled in two ways: an absent optional leaves
 * its key out, while a temperature that is not a finite number is written as null.
 */
#include "libs/kelvora-bambu/state.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace kelvora_bambu::state {

namespace {

    // The shortest decimal that reads back as the same 32-bit value; the JSON
    // writer keeps a ".0" on whole values.
    nlohmann::ordered_json temperature(float value)
    {
        // JSON has no notation for infinity or NaN.
        if (!std::isfinite(value))
            return nullptr;
        // Widening the float directly would show its rounding error: 215.3f would become about
        // 215.300003. Going through the text "215.3" gives the double nearest to the short
        // decimal.
        auto text = fmt::format("{}", value);
        return std::strtod(text.c_str(), nullptr);
    }

    nlohmann::ordered_json to_json(Temp const& temp)
    {
        nlohmann::ordered_json json;
        json["current"] = temperature(temp.current);
        json["target"] = temperature(temp.target);
        return json;
    }

}

// The last enumerator breaks out to the final return, so a value outside the enumeration also gets
// a name. Leaving out a default case lets the compiler warn when a new enumerator is not handled.
std::string_view connection_name(Connection value)
{
    switch (value) {
    case Connection::Online:
        return "online";
    case Connection::Offline:
        return "offline";
    case Connection::Unauthorized:
        return "unauthorized";
    case Connection::DeveloperModeOff:
        return "developer_mode_off";
    case Connection::HostUnavailable:
        break;
    }
    return "host_unavailable";
}

std::string_view activity_name(Activity value)
{
    switch (value) {
    case Activity::Idle:
        return "idle";
    case Activity::Printing:
        return "printing";
    case Activity::Paused:
        return "paused";
    case Activity::Error:
        return "error";
    case Activity::Finished:
        return "finished";
    case Activity::Unknown:
        break;
    }
    return "unknown";
}

std::string_view severity_name(Severity value)
{
    switch (value) {
    case Severity::Info:
        return "info";
    case Severity::Warning:
        return "warning";
    case Severity::Fatal:
        break;
    }
    return "fatal";
}

nlohmann::ordered_json to_json(PrinterState const& state)
{
    // The ordered type writes keys in the order they are first assigned, so moving these
    // statements changes the output text.
    nlohmann::ordered_json json;
    json["id"] = state.id;
    json["serial"] = state.serial;
    json["model"] = state.model;
    json["vendor"] = state.vendor;
    json["connection"] = connection_name(state.connection);
    json["activity"] = activity_name(state.activity);
    // With no job the key is absent, not null.
    if (state.job) {
        nlohmann::ordered_json job;
        job["name"] = state.job->name;
        job["progress"] = state.job->progress;
        if (state.job->layer)
            job["layer"] = nlohmann::ordered_json { { "current", state.job->layer->current },
                { "total", state.job->layer->total } };
        if (state.job->remaining_sec)
            job["remaining_sec"] = *state.job->remaining_sec;
        json["job"] = std::move(job);
    }
    nlohmann::ordered_json temps;
    temps["nozzle"] = to_json(state.temps.nozzle);
    temps["bed"] = to_json(state.temps.bed);
    if (state.temps.chamber)
        temps["chamber"] = to_json(*state.temps.chamber);
    json["temps"] = std::move(temps);
    // Created as an array explicitly, so that a state with no errors gives [] and not null.
    auto errors = nlohmann::ordered_json::array();
    for (auto const& error : state.errors) {
        nlohmann::ordered_json item;
        item["code"] = error.code;
        item["severity"] = severity_name(error.severity);
        item["text"] = error.text;
        errors.push_back(std::move(item));
    }
    json["errors"] = std::move(errors);
    json["observed_at"] = state.observed_at;
    return json;
}

}
