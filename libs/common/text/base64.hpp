// Strict Base64 decoding (RFC 4648): only the alphabet's symbols, the
// canonical padding rule of the caller's form, and zero unused bits in the
// last symbol; no white space. Messages say what is wrong and where.
// Thread: any.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kelvora::text {

enum class Base64 {
    Standard, // "+" "/", "=" padding to a multiple of four
    UrlSafeUnpadded, // "-" "_", no padding at all
};

std::expected<std::string, std::string> decode_base64(std::string_view text, Base64 form);

}
