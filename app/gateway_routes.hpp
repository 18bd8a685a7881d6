// The command rows of printer access: the printer gateway's fetch and upload
// commands, printer credentials, downloads, save-bytes and storage fetch.
#pragma once

#include "app/router.hpp"

#include <vector>

namespace kelvora::router {

std::vector<Route> gateway_routes();

}
