// The command rows of documents: saving reports and label sheets where the
// user chooses, and opening a report for printing.
#pragma once

#include "app/router.hpp"

#include <vector>

namespace kelvora::router {

std::vector<Route> document_routes();

}
