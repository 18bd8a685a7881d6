/*
 * Puts "[vpn] " before a message and hands it to the tunnel's diagnostic output.
 */
#include "plugins/vpn/platform/linux/warning.hpp"

#include "plugins/vpn/tunnel/diagnostics.hpp"

#include <string>

namespace kelvora::vpn::platform::linux {

void warning(std::string_view message) { tunnel::diagnostic_line("[vpn] " + std::string(message)); }

}
