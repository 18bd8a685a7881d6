// Assembling and running the application: plugins, the application's own
// command handler and setup routine, the context, and the event loop.
//
// Threads: everything here is called on the main thread. Plugin setups run
// in registration order while the application is built; the setup routine
// runs once the event loop is ready and the configured windows exist.
#pragma once

#include "framework/core/app_handle.hpp"
#include "framework/core/context.hpp"
#include "framework/core/invoke.hpp"
#include "framework/core/result.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

struct RunEvent {
    enum class Kind {
        Ready, // the windows exist and the setup routine has run
        Exit, // the loop has ended (last window closed, or exit()); the process ends next
    };
    Kind kind;
    int exit_code { 0 };
};

class Plugin {
public:
    virtual ~Plugin() = default;
    // The name its commands are keyed under: `plugin:<name>|<command>`.
    virtual std::string_view name() const = 0;
    // Runs while the application is built; an error fails the build.
    virtual Result<void> setup(AppHandle&) { return {}; }
    // Takes one call of `plugin:<name>|…`; false when the command is unknown.
    // The plugin may move the call away and answer it later.
    virtual bool handle(Invoke&) { return false; }
    virtual void on_event(AppHandle&, RunEvent const&) { }
};

using InvokeHandler = std::function<bool(Invoke&)>;
using SetupHandler = std::function<Result<void>(AppHandle&)>;
using RunEventHandler = std::function<void(AppHandle&, RunEvent const&)>;

class App {
public:
    explicit App(std::shared_ptr<AppCore> core);
    App(App&&) = default;
    App& operator=(App&&) = default;
    // Releases the managed state, which may hold handles to the application.
    ~App();
    AppHandle handle() const;
    // Enters the event loop; the process exits with the loop's exit status.
    [[noreturn]] void run(RunEventHandler on_event = {});

private:
    std::shared_ptr<AppCore> m_core;
};

class Builder {
public:
    Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;
    ~Builder();

    // Plugins are set up and consulted in registration order.
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    // The handler of bare command keys (the application's own commands).
    Builder& invoke_handler(InvokeHandler handler);
    Builder& setup(SetupHandler handler);
    // Enables WebKit automation: a WebDriver session drives window `main`.
    Builder& automation(bool enabled);
    // Whether pages may draw with WebGL (on unless turned off).
    Builder& webgl(bool enabled);

    // Initialises the core modules and then the plugins; a failing plugin setup fails the build.
    Result<App> build(Context context);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
