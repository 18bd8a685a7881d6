// The IPv4 ranges of the printer network, the one table every rule about
// printer addresses reads: the private ranges 10/8, 172.16/12, 192.168/16
// and the VPN's shared range 100.64/10 where printers are looked for (this
// machine's own addresses, the addresses printers announce), plus loopback
// and link-local for the rules that also admit those. The interface's copy
// (ui/services/hub/printerNetwork.ts) is checked against this table by its
// tests. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>

namespace kelvora {

struct Ipv4Range {
    std::uint8_t first;
    std::uint8_t second;
    int prefix; // 8 to 16: the ranges differ in the first two octets only

    constexpr bool contains(std::uint32_t host_order_address) const
    {
        std::uint32_t base = (std::uint32_t(first) << 24) | (std::uint32_t(second) << 16);
        std::uint32_t mask = ~std::uint32_t(0) << (32 - prefix);
        return (host_order_address & mask) == base;
    }
    // The second octets the range holds, lowest and highest.
    constexpr std::uint8_t second_low() const { return second; }
    constexpr std::uint8_t second_high() const { return std::uint8_t(second | (0xff >> (prefix - 8))); }
};

inline constexpr std::array<Ipv4Range, 4> kPrinterNetworks { {
    { 10, 0, 8 },
    { 172, 16, 12 },
    { 192, 168, 16 },
    { 100, 64, 10 },
} };
inline constexpr Ipv4Range kLoopback { 127, 0, 8 };
inline constexpr Ipv4Range kLinkLocal { 169, 254, 16 };

constexpr bool is_printer_network_address(std::uint32_t host_order_address)
{
    for (auto const& range : kPrinterNetworks)
        if (range.contains(host_order_address))
            return true;
    return false;
}

}
