// The handle to the running application that plugins, command handlers and
// tasks hold: managed state by type, events to pages and to backend
// listeners, windows, paths, the package information and the main thread.
//
// Threads: a handle may be copied and used on any thread; `window()` and the
// Window it returns are main-thread only (post work there with run_on_main).
#pragma once

#include "framework/core/json.hpp"
#include "framework/core/result.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

namespace framework {

class AppCore;
class Window;
struct AppConfig;
struct PackageInfo;

// The application's directories, from the XDG environment and the identifier.
class PathResolver {
public:
    explicit PathResolver(std::string identifier)
        : m_identifier(std::move(identifier))
    {
    }

    // `$XDG_DATA_HOME` (else `~/.local/share`) + identifier.
    Result<std::filesystem::path> app_data_dir() const;
    // `$XDG_CACHE_HOME` (else `~/.cache`) + identifier.
    Result<std::filesystem::path> app_cache_dir() const;
    // `$XDG_CONFIG_HOME` (else `~/.config`) + identifier.
    Result<std::filesystem::path> app_config_dir() const;
    // The data directory + `logs`.
    Result<std::filesystem::path> app_log_dir() const;

    // The user's XDG base directories themselves.
    static Result<std::filesystem::path> data_dir();
    static Result<std::filesystem::path> cache_dir();
    static Result<std::filesystem::path> config_dir();
    static Result<std::filesystem::path> home_dir();

private:
    std::string m_identifier;
};

using EventId = std::uint64_t;

class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<AppCore> core);

    // Registers shared state by its type; a second value of a type already
    // registered is dropped and the first stays.
    template <typename T> void manage(std::shared_ptr<T> value) const
    {
        manage_erased(std::type_index(typeid(T)), std::move(value));
    }

    // The registered value of type T, or null.
    template <typename T> std::shared_ptr<T> try_state() const
    {
        return std::static_pointer_cast<T>(state_erased(std::type_index(typeid(T))));
    }

    // The registered value of type T; aborts when none is registered.
    template <typename T> std::shared_ptr<T> state() const
    {
        auto value = try_state<T>();
        if (!value)
            missing_state(typeid(T).name());
        return value;
    }

    // Delivers an event to every page and to the backend's listeners.
    void emit(std::string_view event, Json const& payload) const;
    // Delivers an event to the pages of one window and to the backend's listeners.
    void emit_to(std::string_view window_label, std::string_view event, Json const& payload) const;
    // Backend-side subscription; the handler runs on the emitting thread.
    EventId listen(std::string event, std::function<void(Json const&)> handler) const;
    void unlisten(EventId id) const;

    // Evaluates a script in the page of the window's web view (on the main thread).
    void eval_in(std::string_view window_label, std::string script) const;

    // Main thread only: the window with this label, if it exists.
    std::optional<Window> window(std::string_view label) const;
    // Runs `fn` on the main thread (later, or now when already there).
    void run_on_main(std::move_only_function<void()> fn) const;
    bool on_main_thread() const;

    PathResolver const& path() const;
    PackageInfo const& package() const;
    AppConfig const& config() const;

    // Ends the event loop with this exit status (after the exit events).
    void exit(int code) const;
    // Ends the event loop and starts the program again.
    void restart() const;

    AppCore& core() const { return *m_core; }

private:
    void manage_erased(std::type_index type, std::shared_ptr<void> value) const;
    std::shared_ptr<void> state_erased(std::type_index type) const;
    [[noreturn]] static void missing_state(char const* type_name);

    std::shared_ptr<AppCore> m_core;
};

}
