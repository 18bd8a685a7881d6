/*
 * Checks the range before narrowing, because 65536 cut to sixteen bits would be 0.
 */
#include "plugins/vpn/tunnel/mtu.hpp"

namespace kelvora::vpn::tunnel {

std::uint16_t resolve_mtu(std::optional<std::int64_t> value)
{
    if (value && *value >= 576 && *value <= 65535)
        return static_cast<std::uint16_t>(*value);
    return kDefaultMtu;
}

}
