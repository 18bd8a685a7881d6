// What a slicer wrote into a G-code file's comments: printer model, nozzle,
// layer height, filament type and colour from the last config block, and
// the weight, time and layer count from summary comments. A small file is
// read whole; of a larger one only the first 64 KiB and the last 2 MiB.
// Stateless; `inspect` blocks on the disk (the command runs it on the pool).
#pragma once

#include "framework/core/result.hpp"
#include "framework/core/task.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora::gcode_header {

inline constexpr std::uint64_t kHeadWindow = 65536;
inline constexpr std::uint64_t kTailWindow = 2097152;
inline constexpr std::uint64_t kWholeLimit = kHeadWindow + kTailWindow;

struct GcodeHeader {
    std::string file_name;
    std::uint64_t size { 0 };
    std::optional<std::string> printer_model;
    std::optional<double> nozzle_mm;
    std::optional<double> layer_height_mm;
    std::optional<std::string> filament_type;
    std::optional<std::string> filament_colour;
    std::optional<double> est_grams;
    std::optional<std::uint64_t> est_print_secs;
    std::optional<std::uint64_t> layer_count;

    // Every key, in order; absent values are null.
    nlohmann::json to_json() const;
};

framework::Result<GcodeHeader> inspect(std::string const& path);

// The sum of the comma-separated numbers of `value`; none when a piece is
// not a number or the sum is not finite and above 0.
std::optional<double> grams(std::string_view value);
// "1d 2h 3m 4s" in seconds; none for any other token form or on overflow.
std::optional<std::uint64_t> duration_secs(std::string_view value);

// The command: `inspect` on the blocking pool.
framework::Task<framework::Result<nlohmann::json>> inspect_gcode_file(std::string path);

}
