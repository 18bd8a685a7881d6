// The command line this process was started with, as the kernel holds it.
#pragma once

#include <string>
#include <vector>

namespace framework::support {

// argv of this process, program name first; empty when it cannot be read.
std::vector<std::string> command_line();

}
