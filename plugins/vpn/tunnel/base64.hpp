// Standard Base64 (RFC 4648 alphabet, "=" padding) of key texts; decoding
// is strict and its message says what is wrong.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::vpn::tunnel {

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);
std::string encode_base64(std::span<std::uint8_t const> bytes);

}
