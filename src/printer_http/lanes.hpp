// Which lane of a printer host's request limit a request takes. Commands (the
// requests that start, stop or steer a print or the machine, and an upload's
// start) have permits of their own, so a command never waits for a permit
// behind reads, however many are queued or in flight; everything else shares
// the host's other six. The table in lanes.cpp is the one place that says
// what a command is. Thread: any.
#pragma once

#include "src/printer_http/scope.hpp"

#include <string_view>

namespace kelvora::printer_http {

enum class Lane { Bulk, Command };

Lane lane_of(std::string_view method, Url const& url);

}
