// The native save dialog on a virtual display, in a home of its own: the
// folder it opens in, whatever the process's working directory.
#include "framework/plugins/dialog/dialog.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path const kHome = fs::temp_directory_path() / ("kelvora-save-folder-" + std::to_string(getpid()));

// GLib reads HOME and the XDG folders once: they are set before GTK starts.
class SaveDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fs::create_directories(kHome / "work");
        setenv("HOME", kHome.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (kHome / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (kHome / ".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (kHome / ".cache").c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        fs::current_path(kHome / "work");
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    }
    static void TearDownTestSuite() { fs::remove_all(kHome); }
};

GtkFileChooser* shown_chooser()
{
    GList* windows = gtk_window_list_toplevels();
    GtkFileChooser* found = nullptr;
    for (auto* item = windows; item; item = item->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_FILE_CHOOSER(item->data);
    g_list_free(windows);
    return found;
}

// Opens the save dialog, answers the folder it shows and cancels it.
std::string folder_of_save_dialog()
{
    bool answered = false;
    std::optional<fs::path> chosen { "unset" };
    framework::dialog::native_save_dialog("report.pdf", [&](std::optional<fs::path> path) {
        answered = true;
        chosen = std::move(path);
    });
    GtkFileChooser* chooser = nullptr;
    while (!(chooser = shown_chooser()))
        g_main_context_iteration(nullptr, TRUE);
    // The chooser takes its folder once it has read the folder's details.
    char* folder = nullptr;
    while (!(folder = gtk_file_chooser_get_current_folder(chooser)))
        g_main_context_iteration(nullptr, TRUE);
    std::string text = folder;
    g_free(folder);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    while (!answered)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(chosen, std::nullopt) << "a cancelled dialog answers none";
    return text;
}

TEST_F(SaveDialog, StartsInTheUsersFolderNotTheWorkingDirectory)
{
    struct Case {
        char const* what;
        char const* user_dirs; // the XDG user-dirs.dirs file
        std::vector<char const*> folders; // made under the home
        fs::path expected;
    };
    Case const cases[] {
        { "documents", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n",
            { "Papers", "Fetched" }, kHome / "Papers" },
        { "downloads when documents is missing",
            "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", { "Fetched" },
            kHome / "Fetched" },
        { "home when neither is set", "", {}, kHome },
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(each.what);
        fs::create_directories(kHome / ".config");
        std::ofstream(kHome / ".config/user-dirs.dirs") << each.user_dirs;
        for (auto const* name : { "Papers", "Fetched", "Gone" })
            fs::remove_all(kHome / name);
        for (auto const* name : each.folders)
            fs::create_directory(kHome / name);
        g_reload_user_special_dirs_cache();
        EXPECT_EQ(folder_of_save_dialog(), each.expected.string());
    }
}

}
