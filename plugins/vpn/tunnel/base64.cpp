#include "base64.hpp"

#include <text/base64.hpp>

namespace kelvora::vpn::tunnel {

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text)
{
    auto bytes = text::decode_base64(text, text::Base64::Standard);
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

}
