// Merges a Bambu Lab printer's JSON reports, full or partial, into what is
// known of the printer and makes a PrinterState of it. Not shared: the
// driver calls it under its snapshot lock.
#pragma once

#include "libs/kelvora-bambu/state.hpp"

#include <nlohmann/json.hpp>

namespace kelvora_bambu::bambu::projection {

// One item of a report's "hms" array, or none when malformed.
std::optional<state::PrinterError> hms_entry(nlohmann::json const& item);

class Accumulator {
public:
    // `model` is a model code or a model name.
    Accumulator(std::string serial, std::string_view model);

    void apply(nlohmann::json const& report);
    state::PrinterState state(std::int64_t observed_at) const;

    state::Connection connection { state::Connection::Online };

private:
    std::string m_serial;
    std::string m_model_name;
    bool m_has_chamber { false };
    state::Activity m_activity { state::Activity::Idle };
    std::uint8_t m_progress { 0 };
    std::optional<std::string> m_subtask_name;
    std::optional<std::string> m_file_name;
    std::optional<std::uint32_t> m_remaining_sec;
    std::optional<state::Layer> m_layer;
    state::Temp m_nozzle;
    state::Temp m_bed;
    std::optional<state::Temp> m_chamber;
    std::vector<state::PrinterError> m_errors;
};

}
