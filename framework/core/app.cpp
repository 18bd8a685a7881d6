/*
 * Collects the application's parts in a builder, moves them into one shared core and drives that
 * core until the process ends. Building sets up core modules and plugins while no web view host
 * exists yet. Running creates the host, then the configured windows, then calls the setup handler,
 * so that handler can find its windows. The Ready and Exit events bracket the loop and reach the
 * plugins before the callback. Running never returns: it leaves through execv or _Exit.
 */
#include "framework/core/app_core.hpp"
#include "framework/core/webview_host.hpp"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <unistd.h>

namespace framework {

struct Builder::State {
    std::vector<std::unique_ptr<Plugin>> plugins;
    InvokeHandler invoke_handler;
    SetupHandler setup_handler;
    bool automation { false };
    bool webgl { true };
};

Builder::Builder()
    : m_state(std::make_unique<State>())
{
}
// Defaulted here, where State is complete; the unique_ptr could not delete it from the header's
// forward declaration.
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin)
{
    m_state->plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler)
{
    m_state->invoke_handler = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHandler handler)
{
    m_state->setup_handler = std::move(handler);
    return *this;
}

Builder& Builder::automation(bool enabled)
{
    m_state->automation = enabled;
    return *this;
}

Builder& Builder::webgl(bool enabled)
{
    m_state->webgl = enabled;
    return *this;
}

Result<App> Builder::build(Context context)
{
    auto core = std::make_shared<AppCore>(std::move(context));
    // Core modules go first: a state type they manage wins over a later plugin's value of the same
    // type.
    core->plugins = core_modules();
    for (auto& plugin : m_state->plugins)
        core->plugins.push_back(std::move(plugin));
    core->invoke_handler = std::move(m_state->invoke_handler);
    core->setup_handler = std::move(m_state->setup_handler);
    core->automation = m_state->automation;
    core->webgl = m_state->webgl;

    auto app = core->handle();
    for (auto& plugin : core->plugins) {
        auto result = plugin->setup(app);
        // The first failure ends the build, so the plugins after it are not set up.
        if (!result)
            return std::unexpected(
                fmt::format("plugin {} failed to set up: {}", plugin->name(), result.error()));
    }
    return App(core);
}

App::App(std::shared_ptr<AppCore> core)
    : m_core(std::move(core))
{
}

App::~App()
{
    if (!m_core)
        return;
    // Declared before the guard and so destroyed after the unlock: a value's destructor can then
    // use the state map without deadlocking.
    decltype(m_core->states) released;
    std::scoped_lock guard(m_core->state_mutex);
    released.swap(m_core->states);
}

AppHandle App::handle() const { return m_core->handle(); }

void App::run(RunEventHandler on_event)
{
    auto& core = *m_core;
    auto app = core.handle();
    auto notify = [&](RunEvent const& event) {
        for (auto& plugin : core.plugins)
            plugin->on_event(app, event);
        if (on_event)
            on_event(app, event);
    };

    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("cannot open the display\n", stderr);
        std::_Exit(1);
    }
    core.host = std::make_unique<WebViewHost>(core);
    for (auto const& window : core.context.config.windows) {
        if (window.create)
            core.host->create_window(window);
    }
    if (core.setup_handler) {
        auto result = core.setup_handler(app);
        if (!result) {
            std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                result.error().c_str());
            std::_Exit(101);
        }
    }
    notify(RunEvent { .kind = RunEvent::Kind::Ready });
    core.host->run();
    notify(RunEvent { .kind = RunEvent::Kind::Exit, .exit_code = core.exit_code });
    // Neither _Exit nor execv runs destructors, so the host has to be torn down here.
    core.host.reset();
    if (core.restart_requested) {
        std::fflush(nullptr);
        char path[4096];
        // readlink adds no terminator; it fills at most 4095 bytes, which leaves room for the one
        // set below.
        auto length = readlink("/proc/self/exe", path, sizeof(path) - 1);
        if (length > 0) {
            path[length] = '\0';
            FILE* file = std::fopen("/proc/self/cmdline", "rb");
            std::vector<std::string> args;
            if (file) {
                std::string arg;
                // Each argument ends in a NUL byte, so an empty argument is kept as an empty
                // string.
                for (int c; (c = std::fgetc(file)) != EOF;) {
                    if (c == '\0') {
                        args.push_back(arg);
                        arg.clear();
                    } else {
                        arg.push_back(static_cast<char>(c));
                    }
                }
                std::fclose(file);
            }
            // These pointers lead into the strings of `args`, which must stay unchanged until
            // execv.
            std::vector<char*> argv;
            for (auto& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            // Returns only on failure; control then falls through to the normal exit with
            // exit_code.
            execv(path, argv.data());
        }
    }
    std::fflush(nullptr);
    std::_Exit(core.exit_code);
}

}
