// Asks a host who it is: a TLS handshake on its MQTT port judged by the
// pinned-root verifier, reading the serial from the certificate's CN.
// Nothing is sent over the TLS channel. Runs as a task on the runtime.
#pragma once

#include "libs/kelvora-bambu/tls.hpp"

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

// The whole probe (resolution, connection, handshake) within `timeout`.
framework::Task<Result> probe(
    std::string host, std::chrono::steady_clock::duration timeout, tls::Roots roots = tls::embedded_roots());

// Without a time limit.
framework::Task<Result> probe_with_roots(std::string host, tls::Roots roots);

}
