/*
 * Turns Base64 text into bytes, or into a message about the first rule it breaks. decode_base64
 * settles length and padding first, then feeds the remaining symbols through symbol_value into a
 * bit accumulator that gives up a byte as soon as eight bits are held.
 */
#include "libs/common/text/base64.hpp"

#include <fmt/format.h>

namespace kelvora::text {

namespace {

    int symbol_value(char c, Base64 form)
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == (form == Base64::Standard ? '+' : '-'))
            return 62;
        if (c == (form == Base64::Standard ? '/' : '_'))
            return 63;
        return -1;
    }

}

std::expected<std::string, std::string> decode_base64(std::string_view text, Base64 form)
{
    std::size_t symbols = text.size();
    if (form == Base64::Standard) {
        if (text.size() % 4 != 0)
            return std::unexpected(fmt::format("Invalid input length {}.", text.size()));
        // At most two "=" come off the end; one left further in fails later as a symbol, as in
        // "aGVs=G8=".
        while (symbols > 0 && text.size() - symbols < 2 && text[symbols - 1] == '=')
            --symbols;
    }
    // A lone symbol after the groups of four carries six bits, too few for a byte.
    if (symbols % 4 == 1)
        return std::unexpected(fmt::format("Invalid input length {}.", text.size()));
    std::string out;
    out.reserve(symbols / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        int value = symbol_value(text[i], form);
        if (value < 0)
            return std::unexpected(fmt::format(
                "Invalid symbol {}, offset {}.", static_cast<int>(static_cast<unsigned char>(text[i])), i));
        // Older bits may shift out of the top, since only the low `held` bits are still unread.
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>(bits >> held & 0xff);
        }
    }
    // The bits of the last symbol that no byte takes must be zero.
    if (held > 0 && (bits & ((1u << held) - 1)) != 0)
        return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
            static_cast<int>(static_cast<unsigned char>(text[symbols - 1])), symbols - 1));
    return out;
}

}
