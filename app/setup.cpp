/*
 * Creates the application's shared state once at start, then handles what reaches the running
 * process from outside: opened links, a second start and the final exit. Links arrive as deep-link
 * events; the listener installed in setup filters them and passes the sign-in callbacks to the
 * auth plugin. A failure to create the gateway or to find the data directory ends setup with an
 * error, while a failed link registration is only logged.
 */
#include "app/setup.hpp"

#include "app/host.hpp"
#include "framework/plugins/deep-link/deep_link.hpp"
#include "framework/plugins/support/appimage.hpp"

#include "config/hosts/hosts.hpp"
#include "libs/miravell-labels/store.hpp"
#include "plugins/auth/auth.hpp"
#include "src/bambu/bambu.hpp"
#include "src/gcode_stage/gcode_stage.hpp"
#include "src/printer_http/printer_http.hpp"

#include "framework/core/log.hpp"
#include "framework/core/runtime.hpp"
#include "framework/core/window.hpp"
#include "framework/net/url.hpp"

#include <filesystem>

namespace kelvora {

using framework::log::Level;

namespace {

    // The path as Rust-like debug text: in double quotes, with escapes.
    std::string debug_path(std::filesystem::path const& path)
    {
        // Works byte by byte, so UTF-8 sequences pass unchanged: none of their bytes equals one of
        // the escaped ASCII characters. A file named a"b comes out as "a\"b".
        std::string text = "\"";
        for (char c : path.string()) {
            switch (c) {
            case '"':
                text += "\\\"";
                break;
            case '\\':
                text += "\\\\";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\t':
                text += "\\t";
                break;
            case '\r':
                text += "\\r";
                break;
            default:
                text += c;
            }
        }
        return text + "\"";
    }

}

framework::Result<void> setup(framework::AppHandle& app)
{
    // An unknown log directory becomes an empty path, logged as "", and does not stop the start.
    auto log_dir = app.path().app_log_dir().value_or(std::filesystem::path());
    framework::log::record(Level::Info, kLogTarget, "KelvoraHub starting up...");
    framework::log::record(Level::Info, kLogTarget, "Log directory: {}", debug_path(log_dir));

    // Shared state of the subsystems, in this order, one line each as they
    // land: the printer gateway, the record store over the data directory's
    // `miravell-labels`, the Bambu subsystem, the staging sweep.
    auto hub = framework::net::parse_url(kelvora::config::hosts().hub_api);
    // A hub address that does not parse gives the gateway an empty host. If creating the gateway
    // fails, TRY leaves setup here, before the store, the listener and everything below exist.
    app.manage(std::shared_ptr<printer_http::PrinterHttp>(
        TRY(printer_http::PrinterHttp::create(hub ? hub->host : std::string()))));
    app.manage(std::make_shared<::miravell_labels::Store>(
        TRY(app.path().app_data_dir()) / "miravell-labels", [](std::string const& warning) {
            framework::log::record(Level::Warn, "miravell_labels", "{}", warning);
        }));
    bambu::setup(app);
    framework::runtime::spawn_blocking(gcode_stage::sweep_leftovers);

    // The lambda captures a copy of the handle, because the listener outlives this call and its
    // reference parameter.
    app.listen(
        framework::deep_link::kNewUrlEvent, [app](framework::Json const& urls) { on_deep_link(app, urls); });

    // Applies only when the process runs from an AppImage. Missing plugin state is turned into an
    // error Result, so both kinds of failure end in the same warning and setup still succeeds.
    if (auto appimage = framework::support::appimage_path()) {
        auto deep_link = app.try_state<framework::deep_link::DeepLink>();
        auto registered = deep_link
            ? deep_link->register_all(*appimage)
            : framework::Result<void>(std::unexpected("the deep-link plugin is not registered"));
        if (!registered)
            framework::log::record(Level::Warn, kLogTarget,
                "Could not register the AppImage deep-link handler: {}", registered.error());
    }
    return {};
}

void on_run_event(framework::AppHandle& app, framework::RunEvent const& event)
{
    if (event.kind != framework::RunEvent::Kind::Exit)
        return;
    bambu::shutdown(app);
}

void on_second_instance(framework::AppHandle& app, std::vector<std::string> arguments, std::string)
{
    // Without the plugin's state the arguments are dropped, and the window is still brought
    // forward.
    if (auto deep_link = app.try_state<framework::deep_link::DeepLink>())
        deep_link->handle_cli_arguments(arguments);
    focus_main_window(app);
}

void focus_main_window(framework::AppHandle const& app)
{
    auto window = app.window("main");
    if (!window)
        return;
    // The braces run all three calls from left to right before an outcome is looked at, so a
    // failed un-minimise does not keep the window from being shown and focused.
    framework::Result<void> outcomes[] = { window->unminimize(), window->show(), window->set_focus() };
    for (auto const& outcome : outcomes)
        if (!outcome)
            framework::log::record(
                Level::Debug, kLogTarget, "Не удалось вывести окно вперёд: {}", outcome.error());
}

std::vector<std::string> sign_in_callbacks(framework::Json const& urls)
{
    std::vector<std::string> callbacks;
    // A payload of another shape gives an empty list, and entries that are not strings are skipped
    // one by one, so a malformed event is never an error.
    if (!urls.is_array())
        return callbacks;
    for (auto const& url : urls) {
        if (!url.is_string())
            continue;
        auto parsed = framework::net::parse_url(url.get<std::string>());
        if (parsed && parsed->host_kind != framework::net::Url::HostKind::None && parsed->host == "callback")
            callbacks.push_back(parsed->href());
    }
    return callbacks;
}

void on_deep_link(framework::AppHandle const& app, framework::Json const& urls)
{
    // The loop keeps the returned vector alive until it ends, so each string can be moved out of
    // it.
    for (auto& url : sign_in_callbacks(urls))
        kelvora::auth::complete_callback(app, std::move(url));
}

}
