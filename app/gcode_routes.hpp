// The command rows of print files: staging of dropped files, header
// inspection, and the G-code library upload with its cancel.
#pragma once

#include "app/router.hpp"

#include <vector>

namespace kelvora::router {

std::vector<Route> gcode_routes();

}
