/*
 * Makes sure the log directory exists and asks the opener plugin to show it, returning the first
 * failure as an error.
 */
#include "src/app_logs/app_logs.hpp"

#include "framework/plugins/opener/opener.hpp"

#include <filesystem>
#include <system_error>

namespace kelvora::app_logs {

framework::Result<void> open_logs_folder(framework::AppHandle const& app)
{
    auto directory = TRY(app.path().app_log_dir());
    std::error_code error;
    // An existing directory is not an error here.
    std::filesystem::create_directories(directory, error);
    if (error)
        return std::unexpected(error.message());
    auto opener = app.try_state<framework::opener::Opener>();
    if (!opener)
        return std::unexpected("the opener plugin is not registered");
    return opener->open_path(directory);
}

}
