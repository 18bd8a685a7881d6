// The VPN plugin's diagnostic lines ("[tunnel] …"): straight to standard
// error, one whole line per call, from any thread. Not log records.
#pragma once

#include <string_view>

namespace kelvora::vpn::tunnel {

void diagnostic_line(std::string_view line);

}
