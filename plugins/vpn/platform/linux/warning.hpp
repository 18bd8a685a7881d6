// Warnings of the Linux backend. They go to standard error until the
// application's log plugin is available to this library; this function is
// the one place that changes then.
#pragma once

#include <string_view>

namespace kelvora::vpn::platform::linux {

void warning(std::string_view message);

}
