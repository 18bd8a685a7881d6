/*
 * Writes a version as `major.minor.patch` and reads such text back, refusing anything but three
 * decimal numbers joined by dots.
 */
#include "framework/core/context.hpp"

#include <charconv>

namespace framework {

std::string SemVer::to_string() const
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

Result<SemVer> SemVer::parse(std::string_view text)
{
    SemVer version;
    std::uint64_t* parts[] = { &version.major, &version.minor, &version.patch };
    char const* at = text.data();
    char const* end = text.data() + text.size();
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at == end || *at != '.')
                return std::unexpected(std::string("invalid version: ") + std::string(text));
            ++at;
        }
        auto [next, error] = std::from_chars(at, end, *parts[i]);
        // A leading zero is refused only when more digits follow it: `0.1.0` parses, `01.1.0` does
        // not. An empty or overflowing number comes back through `error`.
        if (error != std::errc {} || (next - at > 1 && *at == '0'))
            return std::unexpected(std::string("invalid version: ") + std::string(text));
        at = next;
    }
    if (at != end)
        return std::unexpected(std::string("invalid version: ") + std::string(text));
    return version;
}

}
