/*
 * Picks the URLs of configured schemes out of a command line, keeps and announces the last such
 * list, and registers an executable as the desktop's handler of those schemes. The plugin's setup
 * builds one DeepLink from the configuration and shares it with the application's managed state.
 * On Ready that object gets the process's own arguments, and get_current reads back the list it
 * stored. Setup has to come first, since events and calls both go through the pointer it sets.
 */
#include "framework/plugins/deep-link/deep_link.hpp"

#include "framework/plugins/support/command_line.hpp"

#include "framework/core/args.hpp"
#include "framework/core/context.hpp"
#include "framework/net/url.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <fstream>

namespace framework::deep_link {

namespace {

    // Takes ownership of the error: the message is copied out before g_clear_error frees it, and a
    // null error gives a fixed text.
    std::string take_error(GError* error)
    {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        return text;
    }

    // Quoting of an Exec argument in a desktop entry: double quotes, with the
    // reserved characters escaped by a backslash (itself escaped once more by
    // the string rule of the entry file), and '%' doubled.
    std::string quoted_exec_argument(std::string const& argument)
    {
        // A double quote is written as two backslashes and the quote: the entry file's string rule
        // reduces the pair to one, and the Exec rule then reads an escaped quote. A backslash
        // needs four for the same two passes. /opt/50% ends as /opt/50%%, so that no field code is
        // read from it.
        std::string quoted = "\"";
        for (char c : argument) {
            if (c == '\\')
                quoted += "\\\\\\\\";
            else if (c == '"' || c == '`' || c == '$')
                quoted += std::string("\\\\") + c;
            else if (c == '%')
                quoted += "%%";
            else
                quoted += c;
        }
        return quoted + "\"";
    }

    // Without a deep-link section or a schemes list the result is empty, so no argument matches;
    // entries that are not strings are skipped.
    std::vector<std::string> configured_schemes(AppConfig const& config)
    {
        std::vector<std::string> schemes;
        auto settings = config.plugins.find("deep-link");
        if (settings == config.plugins.end())
            return schemes;
        auto const& list = settings->second.value("/desktop/schemes"_json_pointer, Json::array());
        for (auto const& scheme : list)
            if (scheme.is_string())
                schemes.push_back(scheme.get<std::string>());
        return schemes;
    }

    class DeepLinkPlugin final : public Plugin {
    public:
        std::string_view name() const override { return "deep-link"; }

        Result<void> setup(AppHandle& app) override
        {
            auto state = std::make_shared<DeepLink>(app, configured_schemes(app.config()));
            app.manage(state);
            m_state = state;
            return {};
        }

        void on_event(AppHandle&, RunEvent const& event) override
        {
            // A URL on the first start's own command line is announced once the
            // application listens, like one handed over by a later start.
            if (event.kind == RunEvent::Kind::Ready)
                m_state->handle_cli_arguments(support::command_line());
        }

        bool handle(Invoke& call) override
        {
            if (call.name() != "get_current")
                return false;
            auto current = m_state->current();
            call.resolve(current ? Json(*current) : Json(nullptr));
            return true;
        }

    private:
        std::shared_ptr<DeepLink> m_state;
    };

}

DeepLink::DeepLink(AppHandle app, std::vector<std::string> schemes)
    : m_app(std::move(app))
    , m_schemes(std::move(schemes))
{
}

std::optional<std::vector<std::string>> DeepLink::current() const
{
    std::scoped_lock guard(m_lock);
    return m_current;
}

std::vector<std::string> DeepLink::urls_of_schemes(std::vector<std::string> const& arguments) const
{
    std::vector<std::string> urls;
    for (auto const& argument : arguments) {
        auto url = net::parse_url(argument);
        if (url && std::ranges::find(m_schemes, url->scheme) != m_schemes.end())
            urls.push_back(argument);
    }
    return urls;
}

void DeepLink::handle_cli_arguments(std::vector<std::string> const& arguments)
{
    auto urls = urls_of_schemes(arguments);
    // Without a match the earlier list stays in place and no event goes out.
    if (urls.empty())
        return;
    {
        // Stored before the event, so that a listener asking for the current list gets this one.
        // The lock ends before emit because the mutex is not recursive: a listener calling
        // current() on this thread would block.
        std::scoped_lock guard(m_lock);
        m_current = urls;
    }
    m_app.emit(kNewUrlEvent, Json(urls));
}

Result<void> DeepLink::register_all(std::filesystem::path const& executable) const
{
    auto data_dir = TRY(PathResolver::data_dir());
    auto applications = data_dir / "applications";
    std::error_code error;
    std::filesystem::create_directories(applications, error);
    if (error)
        return std::unexpected(error.message());

    auto const& config = m_app.config();
    auto entry_path = applications / (config.identifier + "-handler.desktop");
    std::string mime_types;
    for (auto const& scheme : m_schemes)
        mime_types += "x-scheme-handler/" + scheme + ";";
    {
        // The inner scope closes the file before GLib reads it back below. A failed open is also
        // caught at the flush, as it leaves the stream failed.
        std::ofstream entry(entry_path, std::ios::trunc);
        entry << "[Desktop Entry]\nType=Application\nName=" << config.product_name
              << "\nExec=" << quoted_exec_argument(executable.string())
              << " %u\nTerminal=false\nNoDisplay=true\nMimeType=" << mime_types << "\n";
        if (!entry.flush())
            return std::unexpected("cannot write " + entry_path.string());
    }

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry_path.c_str());
    if (!info)
        return std::unexpected("the desktop entry " + entry_path.string() + " is not valid");
    // Stops at the first scheme that fails; those before it stay set.
    for (auto const& scheme : m_schemes) {
        GError* gerror = nullptr;
        auto type = "x-scheme-handler/" + scheme;
        if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), &gerror)) {
            g_object_unref(info);
            return std::unexpected(take_error(gerror));
        }
    }
    g_object_unref(info);
    return {};
}

std::unique_ptr<Plugin> init() { return std::make_unique<DeepLinkPlugin>(); }

}
