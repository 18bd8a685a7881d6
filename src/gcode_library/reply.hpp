// Reading hub and storage answers: the body as text, and the "HTTP <status>:
// <body>" failure. Both stop at 64 KiB, so a peer that answers without end
// costs one buffer and no more. Thread: the runtime.
#pragma once

#include "framework/core/task.hpp"

#include "framework/net/http.hpp"

#include <cstddef>
#include <string>

namespace kelvora::gcode_library {

inline constexpr std::size_t kReplyLimit = 65536;

// The whole body, the reading failure's text, or a refusal of a longer body.
framework::Task<framework::Result<std::string>> read_body(framework::net::Transfer& transfer);

// "HTTP <status>: <body>" with at most the first 64 KiB of the body, the
// body empty when it cannot be read.
framework::Task<std::string> read_failure(framework::net::Transfer& transfer, int status);

}
