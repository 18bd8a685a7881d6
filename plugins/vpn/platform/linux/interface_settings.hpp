// Reading the hub's "address/prefix" text into the TUN interface's IPv4
// address and netmask.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string_view>

namespace kelvora::vpn::platform::linux {

// The dotted-quad address before the first "/", if it is one.
std::optional<in_addr> interface_address(std::string_view address);
// The netmask from the prefix after the first "/": 0 gives 0.0.0.0, 1..31
// that many leading ones, anything else (missing, unreadable, 32..255)
// 255.255.255.255.
in_addr interface_netmask(std::string_view address);

}
