// Text helpers shared by the file modules: lossy UTF-8 decoding (every
// invalid sequence becomes U+FFFD, as a file name or file text is shown),
// trimming of Unicode white space, and the last component of a `/` path.
// Pure functions; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::text {

// `bytes` with each maximal invalid sequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// `text` (valid UTF-8) without Unicode white space at either end.
std::string_view trim(std::string_view text);

// Lower-case hexadecimal digits of `bytes`, two per byte.
std::string hex(std::span<unsigned char const> bytes);

// The pieces of `text` (valid UTF-8) between runs of Unicode white space.
std::vector<std::string_view> split_whitespace(std::string_view text);

// The last component of a `/`-separated path, repeated separators and "."
// components ignored ("a/b/" gives "b"); none when the path is empty, a
// root, or ends in "..".
std::optional<std::string_view> last_component(std::string_view path);

}
