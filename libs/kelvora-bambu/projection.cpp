/*
 * Folds successive JSON reports into remembered printer fields and builds a state snapshot from
 * them on request. `apply` reads the "print" object through small typed readers, and a field that
 * is absent or of the wrong type leaves the earlier value standing, which is what lets partial
 * reports work. `state` copies the remembered values out and changes nothing, so it can be called
 * between any two reports.
 */
#include "libs/kelvora-bambu/projection.hpp"

#include "libs/kelvora-bambu/catalog.hpp"

#include "libs/common/text/text.hpp"

#include <fmt/format.h>

namespace kelvora_bambu::bambu::projection {

namespace {

    using Json = nlohmann::json;

    // The pointer leads into `object` and lives no longer than it does. A member holding JSON null
    // still gives a non-null pointer; the callers' type checks turn it away.
    Json const* member(Json const& object, char const* name)
    {
        if (!object.is_object())
            return nullptr;
        auto found = object.find(name);
        return found == object.end() ? nullptr : &*found;
    }

    std::optional<float> number(Json const& object, char const* name)
    {
        auto const* value = member(object, name);
        if (!value || !value->is_number())
            return std::nullopt;
        return static_cast<float>(value->get<double>());
    }

    // Accepts non-negative integers only: -1 and 12.0 both give none. Unsigned values are taken
    // first because those above the signed 64-bit maximum would not survive the signed read.
    std::optional<std::uint64_t> count(Json const& object, char const* name)
    {
        auto const* value = member(object, name);
        if (!value || !value->is_number_integer())
            return std::nullopt;
        if (value->is_number_unsigned())
            return value->get<std::uint64_t>();
        auto signed_value = value->get<std::int64_t>();
        if (signed_value < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(signed_value);
    }

    // Trimmed text; none when nothing is left. The outer optional is unset when
    // the member is not a string.
    std::optional<std::optional<std::string>> name_of(Json const& object, char const* name)
    {
        auto const* value = member(object, name);
        if (!value || !value->is_string())
            return std::nullopt;
        auto trimmed = kelvora::text::trim(value->get_ref<std::string const&>());
        if (trimmed.empty())
            return std::optional<std::string> {};
        return std::optional<std::string>(std::string(trimmed));
    }

    // Any text not listed here, including an empty one, counts as Idle.
    state::Activity activity_of(std::string const& gcode_state)
    {
        if (gcode_state == "RUNNING" || gcode_state == "PREPARE" || gcode_state == "SLICING")
            return state::Activity::Printing;
        if (gcode_state == "PAUSE")
            return state::Activity::Paused;
        if (gcode_state == "FAILED")
            return state::Activity::Error;
        if (gcode_state == "FINISH")
            return state::Activity::Finished;
        return state::Activity::Idle;
    }

}

std::optional<state::PrinterError> hms_entry(Json const& item)
{
    auto attr = count(item, "attr");
    auto code = count(item, "code");
    if (!attr || !code)
        return std::nullopt;
    // Only the low 32 bits of each number are kept, then split into 16-bit halves. For example,
    // attr 50331904 (0x03000100) and code 65543 (0x00010007) give "0300_0100_0001_0007".
    auto a = static_cast<std::uint32_t>(*attr);
    auto c = static_cast<std::uint32_t>(*code);
    return state::PrinterError {
        .code = fmt::format("{:04X}_{:04X}_{:04X}_{:04X}", a >> 16, a & 0xffff, c >> 16, c & 0xffff),
        .severity = state::Severity::Warning,
        .text = "",
    };
}

// `m_has_chamber` is computed from `m_model_name`, so the name must stay declared before it.
Accumulator::Accumulator(std::string serial, std::string_view model)
    : m_serial(std::move(serial))
    , m_model_name(catalog::model_name(model))
    , m_has_chamber(catalog::model_capabilities(m_model_name).chamber)
{
}

void Accumulator::apply(Json const& report)
{
    auto const* print = member(report, "print");
    if (!print)
        return;
    auto const& p = *print;
    if (auto value = number(p, "nozzle_temper"))
        m_nozzle.current = *value;
    if (auto value = number(p, "nozzle_target_temper"))
        m_nozzle.target = *value;
    if (auto value = number(p, "bed_temper"))
        m_bed.current = *value;
    if (auto value = number(p, "bed_target_temper"))
        m_bed.target = *value;
    // For a model without the chamber capability the reading is ignored, and `m_chamber` stays
    // empty.
    if (m_has_chamber) {
        if (auto value = number(p, "chamber_temper"))
            m_chamber = state::Temp { .current = *value, .target = 0 };
    }
    if (auto const* value = member(p, "gcode_state"); value && value->is_string())
        m_activity = activity_of(value->get_ref<std::string const&>());
    // The outer optional decides whether to assign, the inner one is what gets assigned: a blank
    // string clears the remembered name, whereas a missing member keeps it.
    if (auto value = name_of(p, "subtask_name"))
        m_subtask_name = *value;
    if (auto value = name_of(p, "gcode_file"))
        m_file_name = *value;
    // Clamped before narrowing; otherwise 300 would wrap to 44 in eight bits.
    if (auto value = count(p, "mc_percent"))
        m_progress = static_cast<std::uint8_t>(std::min<std::uint64_t>(*value, 100));
    // Minutes become seconds, saturating at the 32-bit maximum: 71,582,788 × 60 = 4,294,967,280
    // still fits, one minute more would not.
    if (auto value = count(p, "mc_remaining_time"))
        m_remaining_sec = *value >= 71'582'789 ? std::uint32_t { 4'294'967'295 }
                                               : static_cast<std::uint32_t>(*value * 60);
    auto layer_num = count(p, "layer_num");
    auto total_layer_num = count(p, "total_layer_num");
    // Either half may come alone: after 12 of 200, a report with only layer_num 13 gives 13 of
    // 200.
    if (layer_num || total_layer_num) {
        auto previous = m_layer.value_or(state::Layer {});
        m_layer = state::Layer {
            .current = layer_num ? static_cast<std::uint32_t>(*layer_num) : previous.current,
            .total = total_layer_num ? static_cast<std::uint32_t>(*total_layer_num) : previous.total,
        };
    }
    // An "hms" array replaces the whole error list, so an empty one clears it and malformed items
    // are skipped. Without the array the earlier errors remain.
    if (auto const* hms = member(p, "hms"); hms && hms->is_array()) {
        m_errors.clear();
        for (auto const& item : *hms) {
            if (auto entry = hms_entry(item))
                m_errors.push_back(std::move(*entry));
        }
    }
}

state::PrinterState Accumulator::state(std::int64_t observed_at) const
{
    state::PrinterState state;
    state.id = "bambu:" + m_serial;
    state.serial = m_serial;
    state.model = m_model_name;
    state.connection = connection;
    state.activity = m_activity;
    // The subtask name wins over the file name. With neither there is no job, and the remembered
    // progress, layer and remaining time are left out of the snapshot.
    if (auto const& name = m_subtask_name ? m_subtask_name : m_file_name) {
        state.job = state::Job {
            .name = *name, .progress = m_progress, .layer = m_layer, .remaining_sec = m_remaining_sec
        };
    }
    state.temps = { .nozzle = m_nozzle, .bed = m_bed, .chamber = m_chamber };
    state.errors = m_errors;
    state.observed_at = observed_at;
    return state;
}

}
