// Host queries of the application's root module: the private IPv4
// addresses of this machine.
// Callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

inline constexpr char const* kLogTarget = "kelvora_hub_lib";

// Whether a dotted-quad address of this machine may lead to printers: the
// private ranges 10/8, 172.16/12, 192.168/16 and the shared range 100.64/10,
// never loopback or link-local.
bool is_printer_network_address(std::uint32_t host_order_address);

// The machine's addresses in those ranges, each once, in interface order.
std::vector<std::string> local_ipv4_addresses();

}
