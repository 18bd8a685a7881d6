// Asks a host who it is: a TLS handshake on its MQTT port judged by the
// pinned-root verifier, reading the serial from the certificate's CN.
// Nothing is sent over the TLS channel. Runs as a task on the runtime.
#pragma once

#include "libs/kelvora-bambu/tls.hpp"

#include "framework/core/clock.hpp"
#include "framework/core/task.hpp"

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <variant>

namespace kelvora_bambu::bambu::probe {

struct Probed {
    std::string serial;
    std::optional<std::string> model_code;
};

struct ProbeError {
    enum class Kind { Unreachable, NotBambu, Timeout };
    Kind kind;
    std::string message;
};

using Result = std::expected<Probed, ProbeError>;

// How long a probe may take before it answers a time-out.
inline constexpr std::chrono::seconds kTimeout { 5 };

// The whole probe (resolution, connection, handshake) within `timeout` on `clock`.
framework::Task<Result> probe(std::string host, std::chrono::steady_clock::duration timeout = kTimeout,
    tls::Roots roots = tls::embedded_roots(), framework::Clock const& clock = framework::steady_clock());

// Without a time limit.
framework::Task<Result> probe_with_roots(std::string host, tls::Roots roots);

}
