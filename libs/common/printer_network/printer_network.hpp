// The IPv4 ranges in which printers are looked for: the private ranges 10/8,
// 172.16/12, 192.168/16 and the shared range 100.64/10, never loopback or
// link-local. Used for this machine's own addresses and for the addresses
// printers announce. Pure; any thread.
#pragma once

#include <cstdint>

namespace kelvora {

constexpr bool is_printer_network_address(std::uint32_t host_order_address)
{
    auto a = host_order_address >> 24;
    auto b = (host_order_address >> 16) & 0xff;
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 100 && b >= 64 && b <= 127);
}

}
