// The tunnel MTU rule for the hub's configuration.
#pragma once

#include <cstdint>
#include <optional>

namespace kelvora::vpn::tunnel {

constexpr std::uint16_t kDefaultMtu = 1280;

// The value when it is 576..65535, else 1280.
std::uint16_t resolve_mtu(std::optional<std::int64_t> value);

}
