// UTF-8 checks of outside text: strict validation, and a lossy form that
// replaces every invalid byte sequence with U+FFFD.
// Thread: any.
#pragma once

#include <string>
#include <string_view>

namespace kelvora::text {

// Overlong forms, surrogates and values past U+10FFFF are refused.
bool is_valid_utf8(std::string_view text);

std::string lossy_utf8(std::string_view bytes);

}
