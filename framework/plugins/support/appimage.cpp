/*
 * Reads the environment on each call and treats an unset and an empty variable alike, as no
 * AppImage.
 */
#include "framework/plugins/support/appimage.hpp"

#include <cstdlib>

namespace framework::support {

std::optional<std::filesystem::path> appimage_path()
{
    auto const* value = std::getenv("APPIMAGE");
    if (!value || !*value)
        return std::nullopt;
    return std::filesystem::path(value);
}

}
