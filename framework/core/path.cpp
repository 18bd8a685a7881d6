/*
 * Works out base folders and the app's own folders from environment variables, read anew on each
 * call. A base folder comes from its XDG variable or else lies below HOME, and the app folders
 * append m_identifier to it. No folder is created or checked for existence.
 */
#include "framework/core/app_handle.hpp"

#include <cstdlib>

namespace framework {

static Result<std::filesystem::path> from_env_or_home(char const* variable, char const* below_home)
{
    // An empty or relative value counts as unset: XDG_CACHE_HOME=cache with HOME=/home/u gives
    // /home/u/.cache.
    if (char const* value = std::getenv(variable);
        value && *value && std::filesystem::path(value).is_absolute())
        return std::filesystem::path(value);
    // HOME is needed just for this fallback, so a missing one does no harm while the XDG variable
    // holds an absolute path.
    auto home = TRY(PathResolver::home_dir());
    return home / below_home;
}

Result<std::filesystem::path> PathResolver::home_dir()
{
    char const* home = std::getenv("HOME");
    if (!home || !*home)
        return std::unexpected("unknown path");
    return std::filesystem::path(home);
}

Result<std::filesystem::path> PathResolver::data_dir()
{
    return from_env_or_home("XDG_DATA_HOME", ".local/share");
}
Result<std::filesystem::path> PathResolver::cache_dir()
{
    return from_env_or_home("XDG_CACHE_HOME", ".cache");
}
Result<std::filesystem::path> PathResolver::config_dir()
{
    return from_env_or_home("XDG_CONFIG_HOME", ".config");
}

Result<std::filesystem::path> PathResolver::app_data_dir() const { return TRY(data_dir()) / m_identifier; }
Result<std::filesystem::path> PathResolver::app_cache_dir() const { return TRY(cache_dir()) / m_identifier; }
Result<std::filesystem::path> PathResolver::app_config_dir() const
{
    return TRY(config_dir()) / m_identifier;
}
// Logs follow the data folder: XDG_DATA_HOME=/d and identifier "app" give /d/app/logs.
Result<std::filesystem::path> PathResolver::app_log_dir() const { return TRY(app_data_dir()) / "logs"; }

}
