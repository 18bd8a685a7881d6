// Whether the machine runs on battery, read from the kernel's power-supply
// class directory. Plain file reads; callable from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelvora::power::supplies {

inline constexpr char const* kPowerSupplyDirectory = "/sys/class/power_supply";

// True only when at least one supply of type "Mains" exists and every one of
// them reports `online` as "0". Anything unreadable counts as mains power.
bool on_battery_in(std::filesystem::path const& directory);

// The whole file as UTF-8 text with white space trimmed at both ends, or none
// when it is missing, unreadable or not valid UTF-8.
std::optional<std::string> read_trimmed(std::filesystem::path const& path);

}
