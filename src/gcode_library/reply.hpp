// Reading hub and storage answers: the body as text, and the "HTTP <status>:
// <body>" failure. Thread: the runtime.
#pragma once

#include <framework/task.h>

#include <net/http.hpp>

#include <string>

namespace kelvora::gcode_library {

// The whole body, or the reading failure's text.
framework::Task<framework::Result<std::string>> read_body(framework::net::Transfer& transfer);

// "HTTP <status>: <body>", the body empty when it cannot be read.
framework::Task<std::string> read_failure(framework::net::Transfer& transfer, int status);

}
