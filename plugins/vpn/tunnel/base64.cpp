/*
 * Converts key texts to bytes and back: decoding is handed to the shared text library and copied
 * into a byte vector, encoding is done here, three bytes to four characters.
 */
#include "plugins/vpn/tunnel/base64.hpp"
#include "framework/core/result.hpp"

#include "libs/common/text/base64.hpp"

namespace kelvora::vpn::tunnel {

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text)
{
    auto bytes = TRY(text::decode_base64(text, text::Base64::Standard));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::string encode_base64(std::span<std::uint8_t const> bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups: 32 bytes give 34 / 3 * 4 = 44 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Absent bytes count as zero and their characters become "=". The single byte 0x4D gives
        // 0x4D0000, whose sextets 19 and 16 make "TQ==".
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= bytes[i + 2];
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += i + 1 < bytes.size() ? kAlphabet[group >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
    }
    return out;
}

}
