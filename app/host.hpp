// Host queries of the application's root module: the private IPv4
// addresses of this machine.
// Callable from any thread.
#pragma once

#include "libs/common/printer_network/printer_network.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

inline constexpr char const* kLogTarget = "kelvora_hub_lib";

// The machine's addresses in the printer ranges (printer_network.h), each once, in interface order.
std::vector<std::string> local_ipv4_addresses();

}
