// Progress of a G-code library upload, sent as "gcode-upload://progress"
// {sha256, stage, done, total}, thinned by one rule for every stage: an event
// once done has grown by a two-hundredth of the total since the last one, and
// always when done reaches the total. Thread: any; a StepRule is one thread's.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace kelvora::gcode_library {

inline constexpr char kProgressEvent[] = "gcode-upload://progress";

struct Progress {
    std::string sha256; // "" while hashing
    std::string stage; // "hashing", "uploading" or "finalizing"
    std::uint64_t done { 0 };
    std::uint64_t total { 0 };

    nlohmann::json to_json() const;
};

// Hands a progress event to the page; never fails.
using Emit = std::function<void(Progress const&)>;

class StepRule {
public:
    explicit StepRule(std::uint64_t total);
    // True when an event is due at `done`; it then counts as the last one.
    bool due(std::uint64_t done);
    std::uint64_t step() const { return m_step; }

private:
    std::uint64_t m_total;
    std::uint64_t m_step;
    std::uint64_t m_last { 0 };
};

}
