// The AppImage this process runs from, as its runtime announces it (`APPIMAGE`).
#pragma once

#include <filesystem>
#include <optional>

namespace framework::support {

std::optional<std::filesystem::path> appimage_path();

}
