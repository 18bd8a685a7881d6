// The save dialog of the commands that put files on the user's disk: the
// dialog plugin's native save dialog, run on the main thread.
#pragma once

#include "app/router_kinds.hpp"

#include "framework/plugins/dialog/dialog.hpp"
#include "src/file_download/file_download.hpp"

#include "framework/core/task.hpp"

#include <memory>

namespace kelvora::router {

// The dialogs of the application's state, as the routes that save take them.
inline constexpr State<framework::dialog::Dialogs> kDialogs { "dialogs" };

class PluginSaveDialog final : public file_download::SaveDialog {
public:
    explicit PluginSaveDialog(std::shared_ptr<framework::dialog::Dialogs> dialogs)
        : m_dialogs(std::move(dialogs))
    {
    }
    framework::Task<std::expected<std::optional<std::filesystem::path>, std::string>> ask(
        std::string default_name) override
    {
        co_return co_await m_dialogs->save_file(std::move(default_name));
    }

private:
    std::shared_ptr<framework::dialog::Dialogs> m_dialogs;
};

}
