// Strict UTF-8 validation of outside text.
// Thread: any.
#pragma once

#include <string_view>

namespace kelvora::text {

// Overlong forms, surrogates and values past U+10FFFF are refused.
bool is_valid_utf8(std::string_view text);

}
