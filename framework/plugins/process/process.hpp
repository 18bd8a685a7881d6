// The process plugin (`process`): the page's `restart` ends the event loop
// and starts the program again once the framework has cleaned up.
#pragma once

#include "framework/core/app.hpp"

#include <memory>

namespace framework::process {

std::unique_ptr<Plugin> init();

}
