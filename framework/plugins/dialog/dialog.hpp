// The dialog plugin (`dialog`): native file choosers. The page's `open`
// answers the chosen path(s) or null; the backend asks for a save path with
// `Dialogs::save_file`. Every dialog runs on the main thread.
#pragma once

#include "framework/core/app.hpp"
#include "framework/core/task.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace framework::dialog {

using SaveAnswer = std::function<void(std::optional<std::filesystem::path>)>;
// Shows a save dialog with a suggested file name on the main thread and calls
// `done` there once: with the chosen path, or none when the user cancelled.
using SaveDialog = std::function<void(std::string const& suggested_name, SaveAnswer done)>;

// The desktop's own save dialog (GtkFileChooserNative), opened in the user's
// documents folder (else downloads, else home).
void native_save_dialog(std::string const& suggested_name, SaveAnswer done);

// Answers the page's open dialog in place of the desktop, on the main thread:
// `done` gets the chosen paths (empty when cancelled).
using OpenAnswer = std::function<void(std::vector<std::filesystem::path>)>;
using OpenDialog = std::function<void(OpenAnswer done)>;

// Managed state. `save_file` may be awaited on the runtime; the dialog itself
// runs on the main thread.
class Dialogs {
public:
    explicit Dialogs(AppHandle app);

    Task<std::optional<std::filesystem::path>> save_file(std::string suggested_name) const;
    // Tests answer in place of the desktop.
    void set_save_dialog(SaveDialog dialog);
    void set_open_dialog(OpenDialog dialog);
    // The open dialog a test set, if any.
    OpenDialog open_dialog() const;

private:
    AppHandle m_app;
    mutable std::mutex m_lock; // guards m_save and m_open
    SaveDialog m_save { native_save_dialog };
    OpenDialog m_open;
};

std::unique_ptr<Plugin> init();

}
