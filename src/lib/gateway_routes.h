// The command rows of printer access: the printer gateway's fetch and upload
// commands, printer credentials, downloads, save-bytes and storage fetch.
#pragma once

#include "lib/router.h"

#include <vector>

namespace kelvora::router {

std::vector<Route> gateway_routes();

}
