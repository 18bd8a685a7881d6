// The command rows of the Bambu subsystem: the twelve bambu_* commands, each
// a task with the Manager and HubDiscovery states.
#pragma once

#include "app/router.hpp"

#include <vector>

namespace kelvora::router {

std::vector<Route> bambu_routes();

}
