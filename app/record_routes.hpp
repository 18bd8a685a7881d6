// The command rows of production records: the six record commands over the
// shared record store.
#pragma once

#include "app/router.hpp"

#include <vector>

namespace kelvora::router {

std::vector<Route> record_routes();

}
