// Standard Base64 (RFC 4648 alphabet, "=" padding) decoding of key texts,
// with a message that says what is wrong.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::vpn::tunnel {

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

}
