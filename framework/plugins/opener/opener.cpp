/*
 * Hands URLs and files to the desktop's default application. A page's request is parsed and
 * checked against its command scope before it reaches the shared Opener; backend code reaches the
 * same Opener through the app's managed state. Paths are turned into file URIs first, so both
 * kinds end in the one replaceable launcher.
 */
#include "framework/plugins/opener/opener.hpp"

#include "framework/plugins/support/url_scope.hpp"

#include "framework/acl/scope.hpp"
#include "framework/core/args.hpp"

#include <gio/gio.h>

namespace framework::opener {

namespace {

    class OpenerPlugin final : public Plugin {
    public:
        std::string_view name() const override { return "opener"; }

        Result<void> setup(AppHandle& app) override
        {
            m_state = std::make_shared<Opener>();
            app.manage(m_state);
            return {};
        }

        bool handle(Invoke& call) override
        {
            if (call.name() != "open_url")
                return false;
            call.answer(open_url(call));
            return true;
        }

    private:
        Result<void> open_url(Invoke& call) const
        {
            auto url = TRY(args::text(call, "url"));
            auto with = TRY(args::optional_text(call, "with"));
            // The grant lets the page pick the URL within the scope, never the program.
            if (with)
                return std::unexpected("Not allowed to open url " + url + " with " + *with);
            // The desktop gets the URL as the scope read it, never the page's text.
            auto parsed = net::parse_url(url);
            // The order matters: the scope and the parsed URL are dereferenced only once both are
            // known to exist. A command without a scope is refused, with the same message as a URL
            // outside it.
            if (!parsed || !call.scope()
                || !acl::opener_scope_allows(support::url_scope(*call.scope()), *parsed))
                return std::unexpected("Not allowed to open url " + url);
            return m_state->open_url(parsed->href());
        }

        std::shared_ptr<Opener> m_state;
    };

}

Result<void> launch_default(std::string const& uri)
{
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return {};
    std::string text = error ? error->message : "cannot start the default application";
    g_clear_error(&error);
    return std::unexpected(text);
}

Result<void> Opener::open_url(std::string const& url) const
{
    // The launcher is copied under the lock and called outside it, so a slow launcher blocks
    // nobody and one that calls set_launcher cannot deadlock.
    Launcher launcher;
    {
        std::scoped_lock guard(m_lock);
        launcher = m_launcher;
    }
    return launcher(url);
}

Result<void> Opener::open_path(std::filesystem::path const& path) const
{
    GError* error = nullptr;
    char* uri = g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, &error);
    if (!uri) {
        std::string text = error ? error->message : "invalid path";
        g_clear_error(&error);
        return std::unexpected(text);
    }
    std::string text = uri;
    g_free(uri);
    return open_url(text);
}

void Opener::set_launcher(Launcher launcher)
{
    std::scoped_lock guard(m_lock);
    m_launcher = std::move(launcher);
}

std::unique_ptr<Plugin> init() { return std::make_unique<OpenerPlugin>(); }

}
