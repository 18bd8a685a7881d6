// A small coverage-guided mutation fuzzer shared by every fuzz target. Each
// target defines `fuzz_target()`: its name, dictionary tokens and a check
// that runs one input and answers a finding (an oracle mismatch) or nothing.
// Crashes and sanitizer reports end the process after the input is saved.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::fuzz {

struct Finding {
    std::string kind; // short and stable: findings are grouped by it
    std::string detail; // what differed, for the first report of a kind
};

struct Target {
    std::string name;
    std::vector<std::string> dictionary;
    std::optional<Finding> (*check)(std::string_view input);
};

Target fuzz_target();

// The bytes with anything outside printable ASCII written as \xHH.
std::string printable(std::string_view bytes);

}
