/*
 * Shows GTK's native file choosers and carries their answers back to whoever asked. A page's open
 * call is parsed into options, then answered either by a replacement dialog held in the managed
 * Dialogs object or by the native chooser; the call itself travels in a shared pointer until the
 * answer resolves it. The backend's save_file instead suspends a coroutine, runs the save dialog
 * on the main thread and resumes the coroutine on its own executor. Both native dialogs end in
 * run_chooser, which owns the chooser and the callback until the response.
 */
#include "framework/plugins/dialog/dialog.hpp"

#include "framework/core/args.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include <gtk/gtk.h>

namespace framework::dialog {

namespace {

    struct OpenOptions {
        std::optional<std::string> title;
        std::optional<std::string> default_path;
        bool directory { false };
        bool multiple { false };
        std::vector<std::pair<std::string, std::vector<std::string>>> filters;
    };

    // A null title or defaultPath counts as absent, but a null directory or multiple is a type
    // error. A filter must have both a name and a list of extension strings; one bad filter
    // rejects the whole object, as the JSON exception is turned into the error result.
    Result<OpenOptions> read_open_options(Json const& json)
    {
        OpenOptions options;
        if (!json.is_object())
            return std::unexpected("invalid type: expected an object of dialog options");
        try {
            // The contains check has to come first: operator[] on a const object must not be used
            // with a missing key.
            if (json.contains("title") && !json["title"].is_null())
                options.title = json["title"].get<std::string>();
            if (json.contains("defaultPath") && !json["defaultPath"].is_null())
                options.default_path = json["defaultPath"].get<std::string>();
            options.directory = json.value("directory", false);
            options.multiple = json.value("multiple", false);
            for (auto const& filter : json.value("filters", Json::array()))
                options.filters.emplace_back(filter.at("name").get<std::string>(),
                    filter.at("extensions").get<std::vector<std::string>>());
        } catch (Json::exception const& error) {
            return std::unexpected(args::detail::json_error_message(error.what()));
        }
        return options;
    }

    // May be null, when there is no default application, it is not a GTK one, or it has no active
    // window; the chooser then opens without a parent.
    GtkWindow* active_window()
    {
        auto* application = g_application_get_default();
        if (!application || !GTK_IS_APPLICATION(application))
            return nullptr;
        return gtk_application_get_active_window(GTK_APPLICATION(application));
    }

    std::string path_of(GFile* file)
    {
        // GLib hands over an allocated string, or null for a file without a local path, which
        // becomes an empty string here.
        char* path = g_file_get_path(file);
        std::string text = path ? path : "";
        g_free(path);
        return text;
    }

    // The folder a save dialog starts in: the user's documents, else downloads
    // (XDG user directories), else home; never the process's working directory.
    std::string save_folder()
    {
        for (auto directory : { G_USER_DIRECTORY_DOCUMENTS, G_USER_DIRECTORY_DOWNLOAD }) {
            char const* path = g_get_user_special_dir(directory);
            // The directory is null when it is not configured, and a configured folder may have
            // been deleted since, so both are tested before falling through to the next. The
            // string belongs to GLib and is not freed.
            if (path && g_file_test(path, G_FILE_TEST_IS_DIR))
                return path;
        }
        return g_get_home_dir();
    }

    // Shows a native chooser and calls `done` with its answer when it closes.
    void run_chooser(GtkFileChooserNative* chooser, std::function<void(GtkFileChooser*, bool accepted)> done)
    {
        // The callback outlives this function, which returns as soon as the dialog is shown. It
        // lives on the heap, passes through the signal's data pointer and is deleted in the
        // response handler.
        auto* callback = new std::function<void(GtkFileChooser*, bool)>(std::move(done));
        g_signal_connect(chooser, "response",
            G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                auto* done = static_cast<std::function<void(GtkFileChooser*, bool)>*>(data);
                (*done)(GTK_FILE_CHOOSER(dialog), response == GTK_RESPONSE_ACCEPT);
                delete done;
                // Drops the reference that came from creating the chooser, so neither the callback
                // nor its caller may keep the pointer. It comes after the callback, which still
                // reads the chosen files from the dialog.
                g_object_unref(dialog);
            }),
            callback);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    }

    void open_dialog(Invoke call, OpenOptions const& options)
    {
        auto action
            = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
        auto* chooser = gtk_file_chooser_native_new(
            options.title ? options.title->c_str() : nullptr, active_window(), action, nullptr, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple);
        if (options.default_path)
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), options.default_path->c_str());
        // An extension is given without its dot: png becomes the pattern *.png. The chooser takes
        // over the filter's floating reference, so nothing is released here.
        for (auto const& [name, extensions] : options.filters) {
            auto* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, name.c_str());
            for (auto const& extension : extensions)
                gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
        }
        // The closure goes into a std::function, which requires a copyable callable; sharing the
        // call meets that whether or not Invoke can be copied. The multiple flag is copied in
        // because the options are gone by the time the user answers.
        auto shared = std::make_shared<Invoke>(std::move(call));
        run_chooser(chooser, [shared, multiple = options.multiple](GtkFileChooser* dialog, bool accepted) {
            if (!accepted) {
                shared->resolve(nullptr);
                return;
            }
            GSList* files = gtk_file_chooser_get_files(dialog);
            Json paths = Json::array();
            for (auto* item = files; item; item = item->next)
                paths.push_back(path_of(G_FILE(item->data)));
            // The list and a reference to each file in it belong to the caller, so both are
            // released.
            g_slist_free_full(files, g_object_unref);
            // The shape follows the request, not the number chosen: one file picked with multiple
            // set is still an array, and without it a plain string.
            if (multiple)
                shared->resolve(std::move(paths));
            else
                shared->resolve(paths.empty() ? Json(nullptr) : paths.front());
        });
    }

    // The page may leave `options` out altogether.
    Result<OpenOptions> read_options(Invoke const& call)
    {
        // No value gives the defaults: a single file, no filters, no title and no starting folder.
        auto json = TRY(args::optional_value(call, "options"));
        if (!json)
            return OpenOptions {};
        auto options = read_open_options(*json);
        if (!options)
            return std::unexpected(args::invalid_args("options", call.command(), options.error()));
        return options;
    }

    class DialogPlugin final : public Plugin {
    public:
        std::string_view name() const override { return "dialog"; }

        Result<void> setup(AppHandle& app) override
        {
            app.manage(std::make_shared<Dialogs>(app));
            return {};
        }

        bool handle(Invoke& call) override
        {
            if (call.name() != "open")
                return false;
            auto options = read_options(call);
            if (!options) {
                call.reject(options.error());
                // True although the call failed: the command was recognised and has already been
                // answered by the rejection.
                return true;
            }
            auto dialogs = call.app().try_state<Dialogs>();
            // An empty function means that no replacement is set, or that the state is not
            // managed, and selects the native chooser.
            auto answer_by = dialogs ? dialogs->open_dialog() : OpenDialog {};
            if (!answer_by) {
                open_dialog(std::move(call), *options);
                return true;
            }
            auto shared = std::make_shared<Invoke>(std::move(call));
            auto done = [shared, multiple = options->multiple](std::vector<std::filesystem::path> chosen) {
                Json paths = Json::array();
                for (auto const& path : chosen)
                    paths.push_back(path.string());
                // An empty list stands for a cancelled dialog and answers null, even when multiple
                // was asked for, as the native path does.
                if (paths.empty())
                    shared->resolve(nullptr);
                else
                    shared->resolve(multiple ? std::move(paths) : paths.front());
            };
            answer_by(std::move(done));
            return true;
        }
    };

}

void native_save_dialog(std::string const& suggested_name, SaveAnswer done)
{
    auto* chooser = gtk_file_chooser_native_new(
        nullptr, active_window(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), save_folder().c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggested_name.c_str());
    run_chooser(chooser, [done = std::move(done)](GtkFileChooser* dialog, bool accepted) {
        if (!accepted) {
            done(std::nullopt);
            return;
        }
        // The returned name is allocated and may be null even after acceptance; null is answered
        // as none, like a cancel.
        char* path = gtk_file_chooser_get_filename(dialog);
        std::optional<std::filesystem::path> chosen;
        if (path)
            chosen = path;
        g_free(path);
        done(std::move(chosen));
    });
}

Dialogs::Dialogs(AppHandle app)
    : m_app(std::move(app))
{
}

// Affects later saves only, as save_file works on a copy. The function must not be empty, because
// save_file calls it unchecked; an empty open dialog, by contrast, brings the native one back.
void Dialogs::set_save_dialog(SaveDialog dialog)
{
    std::scoped_lock guard(m_lock);
    m_save = std::move(dialog);
}

void Dialogs::set_open_dialog(OpenDialog dialog)
{
    std::scoped_lock guard(m_lock);
    m_open = std::move(dialog);
}

OpenDialog Dialogs::open_dialog() const
{
    std::scoped_lock guard(m_lock);
    return m_open;
}

Task<std::optional<std::filesystem::path>> Dialogs::save_file(std::string suggested_name) const
{
    SaveDialog dialog;
    {
        // Copied under the lock and called after it is released, so a dialog that stays open does
        // not hold up the setters.
        std::scoped_lock guard(m_lock);
        dialog = m_save;
    }
    using Answer = std::optional<std::filesystem::path>;
    auto ask_on_main = [this, dialog = std::move(dialog), suggested_name = std::move(suggested_name)](
                           auto handler) mutable {
        // The completion handler of use_awaitable can only be moved, while the answer callback
        // must be copyable to fit SaveAnswer; the shared pointer bridges the two.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        m_app.run_on_main([dialog = std::move(dialog), suggested_name = std::move(suggested_name), shared] {
            dialog(suggested_name, [shared](Answer answer) {
                // The answer arrives on the main thread. Posting to the handler's executor resumes
                // the coroutine where it was awaited instead of inside the dialog's callback.
                auto executor = boost::asio::get_associated_executor(*shared);
                boost::asio::post(executor, [shared, answer = std::move(answer)]() mutable {
                    // Invoking the handler uses it up, so a dialog must answer exactly once: a
                    // second answer would call a spent handler, and without one the coroutine
                    // stays suspended.
                    std::move (*shared)(std::move(answer));
                });
            });
        });
    };
    co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(Answer)>(
        std::move(ask_on_main), boost::asio::use_awaitable);
}

std::unique_ptr<Plugin> init() { return std::make_unique<DialogPlugin>(); }

}
