// The vendor-neutral face of a printer driver: the commands a caller can
// send and how one fails.
#pragma once

#include "libs/kelvora-bambu/state.hpp"

#include "framework/core/task.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace kelvora_bambu::driver {

enum class Command { Pause, Resume, Cancel };

std::string_view command_name(Command command); // "Pause", "Resume", "Cancel"

struct Unreachable {
    std::string message;
    bool operator==(Unreachable const&) const = default;
};
struct NotConfirmed {
    bool operator==(NotConfirmed const&) const = default;
};
struct Rejected {
    std::string reason;
    bool operator==(Rejected const&) const = default;
};
using DriverError = std::variant<Unreachable, NotConfirmed, Rejected>;

using Outcome = std::expected<void, DriverError>;

class PrinterDriver {
public:
    virtual ~PrinterDriver() = default;
    virtual framework::Task<std::expected<state::PrinterState, DriverError>> state() = 0;
    virtual framework::Task<Outcome> execute(Command command) = 0;
};

}
