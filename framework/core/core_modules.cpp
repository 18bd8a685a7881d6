// The framework's own command modules: `app`, `event`, `window` and `path`.
// Their commands run on the main thread and answer at once.
#include "framework/core/app_core.hpp"

#include "framework/core/args.hpp"
#include "framework/core/window.hpp"

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <unordered_map>

namespace framework {

namespace {

    using Handler = std::function<void(Invoke&)>;

    // A module whose commands are looked up by name in one table.
    class TableModule : public Plugin {
    public:
        // Both the module name and the command keys are views, so the text behind them must
        // outlive the module. The modules below pass string literals.
        TableModule(std::string_view name, std::unordered_map<std::string_view, Handler> commands)
            : m_name(name)
            , m_commands(std::move(commands))
        {
        }

        std::string_view name() const override { return m_name; }

        // False means the table has no such command and the call has not been answered. True means
        // a handler ran, and that handler is responsible for resolving or rejecting the call.
        bool handle(Invoke& call) override
        {
            auto it = m_commands.find(call.name());
            if (it == m_commands.end())
                return false;
            it->second(call);
            return true;
        }

    private:
        std::string_view m_name;
        std::unordered_map<std::string_view, Handler> m_commands;
    };

    // Wraps a function that needs only the application, not the call's arguments, as a command
    // that cannot be rejected.
    Handler constant(std::function<Json(AppHandle const&)> value)
    {
        // The function runs on each call, not when the table is built, so the answer reflects the
        // state at that moment.
        return [value = std::move(value)](Invoke& call) { call.resolve(value(call.app())); };
    }

    std::unique_ptr<Plugin> app_module()
    {
        return std::make_unique<TableModule>("app",
            std::unordered_map<std::string_view, Handler> {
                { "version", constant([](auto const& app) { return app.package().version.to_string(); }) },
                { "name", constant([](auto const& app) { return app.package().name; }) },
                { "identifier", constant([](auto const& app) { return app.config().identifier; }) },
                { "supports_multiple_windows", constant([](auto const&) { return true; }) },
                { "bundle_type", constant([](auto const&) -> Json {
                     // An unset and an empty variable are treated alike: both answer null, and any
                     // other value answers `appimage`.
                     char const* appimage = std::getenv("APPIMAGE");
                     return appimage && *appimage ? Json("appimage") : Json(nullptr);
                 }) },
            });
    }

    // Event names: letters, digits, `-`, `/`, `:` and `_`.
    Result<std::string> event_name(Invoke const& call, std::string_view key)
    {
        auto name = TRY(args::text(call, key));
        // The unsigned char parameter matters: isalnum is undefined for negative values, which
        // plain char can yield for non-ASCII bytes. The empty name needs its own test because
        // all_of is true for an empty range.
        bool valid = !name.empty() && std::ranges::all_of(name, [](unsigned char c) {
            return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
        });
        if (!valid) {
            return std::unexpected(args::invalid_args(key, call.command(),
                "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
        }
        return name;
    }

    // `emit_to` names its target as a label or as `{kind, label}`.
    Result<std::string> target_label(Invoke const& call)
    {
        auto json = TRY(args::value(call, "target"));
        // `"main"` and `{"kind": …, "label": "main"}` both give `main`; the kind is not looked at.
        // An object without a text label falls through to the error.
        if (json->is_string())
            return json->get<std::string>();
        if (json->is_object() && json->contains("label") && (*json)["label"].is_string())
            return (*json)["label"].get<std::string>();
        return std::unexpected(args::invalid_args("target", call.command(), "expected a window label"));
    }

    std::unique_ptr<Plugin> event_module()
    {
        return std::make_unique<TableModule>("event",
            std::unordered_map<std::string_view, Handler> {
                // The page keeps its own handler table; the backend delivers every
                // event to every page, so listening only checks the arguments.
                { "listen",
                    [](Invoke& call) {
                        // The inner lambda gives TRY a function returning Result to leave early
                        // from, since the handler itself returns void. Success and failure then
                        // meet in the single answer below. The other event commands use the same
                        // shape.
                        auto result = [&]() -> Result<std::uint64_t> {
                            TRY(event_name(call, "event"));
                            // The handler number the page sent is returned to it unchanged;
                            // nothing is stored here.
                            return TRY(args::u64(call, "handler"));
                        }();
                        call.answer(std::move(result));
                    } },
                { "unlisten",
                    [](Invoke& call) {
                        auto result = [&]() -> Result<void> {
                            TRY(event_name(call, "event"));
                            // The id is only checked to be present and numeric; its value is
                            // dropped, as no listener table exists on this side.
                            TRY(args::u64(call, "eventId"));
                            return {};
                        }();
                        call.answer(std::move(result));
                    } },
                { "emit",
                    [](Invoke& call) {
                        auto result = [&]() -> Result<void> {
                            auto event = TRY(event_name(call, "event"));
                            // The payload may be absent, in which case the event carries JSON
                            // null. Both arguments are read before emitting, so a bad one means
                            // that no event goes out.
                            auto payload = TRY(args::optional_value(call, "payload"));
                            call.app().emit(event, payload ? *payload : Json(nullptr));
                            return {};
                        }();
                        call.answer(std::move(result));
                    } },
                { "emit_to",
                    [](Invoke& call) {
                        auto result = [&]() -> Result<void> {
                            // The target is checked first, so a call with both a bad target and a
                            // bad event name reports the target.
                            auto target = TRY(target_label(call));
                            auto event = TRY(event_name(call, "event"));
                            auto payload = TRY(args::optional_value(call, "payload"));
                            call.app().emit_to(target, event, payload ? *payload : Json(nullptr));
                            return {};
                        }();
                        call.answer(std::move(result));
                    } },
            });
    }

    // These overloads fix the field names the page sees for sizes and positions; window_command
    // picks between them by the result type.
    Json to_json(Size size) { return { { "width", size.width }, { "height", size.height } }; }
    Json to_json(Position position) { return { { "x", position.x }, { "y", position.y } }; }

    // The window named by the call's `label`, else the caller's own window.
    Result<Window> target_window(Invoke const& call)
    {
        // Only a missing label means the caller's own window. A label that names no open window is
        // an error and does not fall back to the caller.
        auto label = TRY(args::optional_text(call, "label")).value_or(call.window_label());
        auto window = call.app().window(label);
        if (!window)
            return std::unexpected("window not found");
        return std::move(*window);
    }

    // Builds a handler from an operation on a window. It finds the target window first, so the
    // operation runs only when there is one, and then turns the operation's Result into the reply.
    // The operation also receives the call, for those that read further arguments.
    template <typename Op> Handler window_command(Op op)
    {
        return [op](Invoke& call) {
            auto window = target_window(call);
            if (!window) {
                call.reject(window.error());
                return;
            }
            auto result = op(*window, call);
            using R = decltype(result);
            // Sizes and positions need converting to JSON before they can be sent. The choice is
            // made at compile time, so each operation instantiates only the branch that fits its
            // result type.
            if constexpr (std::is_same_v<R, Result<Size>> || std::is_same_v<R, Result<Position>>) {
                if (!result)
                    call.reject(result.error());
                else
                    call.resolve(to_json(*result));
            } else {
                call.answer(std::move(result));
            }
        };
    }

// The same token becomes the command name and the method called: WINDOW_QUERY(title) registers
// `title` and calls w.title(). Renaming a Window method therefore renames the command the page
// must use. It serves actions such as close as well as queries, since both take no arguments.
#define WINDOW_QUERY(name)                                                                                   \
    {                                                                                                        \
#name, window_command([](Window const& w, Invoke&) { return w.name(); })                             \
    }

    std::unique_ptr<Plugin> window_module()
    {
        return std::make_unique<TableModule>("window",
            std::unordered_map<std::string_view, Handler> {
                WINDOW_QUERY(title),
                WINDOW_QUERY(is_maximized),
                WINDOW_QUERY(is_minimized),
                WINDOW_QUERY(is_fullscreen),
                WINDOW_QUERY(is_focused),
                WINDOW_QUERY(is_visible),
                WINDOW_QUERY(is_decorated),
                WINDOW_QUERY(is_resizable),
                WINDOW_QUERY(inner_size),
                WINDOW_QUERY(outer_size),
                WINDOW_QUERY(inner_position),
                WINDOW_QUERY(outer_position),
                WINDOW_QUERY(scale_factor),
                WINDOW_QUERY(close),
                WINDOW_QUERY(minimize),
                WINDOW_QUERY(toggle_maximize),
                { "internal_toggle_maximize", window_command([](Window const& w, Invoke&) -> Result<void> {
                     // Double-clicking a drag region: only windows that may be resized toggle.
                     if (TRY(w.is_resizable()))
                         TRY(w.toggle_maximize());
                     // A window that may not be resized also ends here: the call succeeds and
                     // nothing changes.
                     return {};
                 }) },
                WINDOW_QUERY(start_dragging),
                { "set_decorations", window_command([](Window const& w, Invoke& call) -> Result<void> {
                     // A missing or non-boolean `value` is rejected before the window is touched.
                     return w.set_decorations(TRY(args::boolean(call, "value")));
                 }) },
                { "is_closable",
                    window_command([](Window const&, Invoke&) -> Result<bool> { return true; }) },
                { "is_maximizable",
                    window_command([](Window const& w, Invoke&) { return w.is_resizable(); }) },
                { "is_minimizable",
                    window_command([](Window const&, Invoke&) -> Result<bool> { return true; }) },
                { "get_all_windows",
                    [](Invoke& call) {
                        Json labels = Json::array();
                        // Walks the configured windows and keeps those that can be found now, in
                        // configuration order. With `main` and `settings` configured and only
                        // `main` found, the answer is `["main"]`. A window whose label is not in
                        // the configuration is not listed.
                        for (auto const& window : call.app().config().windows) {
                            if (call.app().window(window.label))
                                labels.push_back(window.label);
                        }
                        call.resolve(std::move(labels));
                    } },
            });
    }

#undef WINDOW_QUERY

    // Maps the directory names the page uses to paths. Names starting with `App` go through the
    // application's own resolver, the others to directories that do not depend on the application.
    // Matching is exact and case-sensitive.
    Result<std::filesystem::path> base_directory(AppHandle const& app, std::string_view name)
    {
        auto const& path = app.path();
        // The plain and the local variant share one directory here, as do `Data` and `LocalData`
        // below.
        if (name == "AppData" || name == "AppLocalData")
            return path.app_data_dir();
        if (name == "AppCache")
            return path.app_cache_dir();
        if (name == "AppConfig")
            return path.app_config_dir();
        if (name == "AppLog")
            return path.app_log_dir();
        if (name == "Data" || name == "LocalData")
            return PathResolver::data_dir();
        if (name == "Cache")
            return PathResolver::cache_dir();
        if (name == "Config")
            return PathResolver::config_dir();
        if (name == "Home")
            return PathResolver::home_dir();
        if (name == "Temp")
            return std::filesystem::temp_directory_path();
        return std::unexpected(fmt::format("unknown base directory {}", name));
    }

    // Reads an argument that must be an array of strings. One item of another type refuses the
    // whole list, so callers never work on part of it; an empty array is valid and gives an empty
    // list.
    Result<std::vector<std::string>> text_list(Invoke const& call, std::string_view key)
    {
        auto json = TRY(args::value(call, key));
        if (!json->is_array())
            return std::unexpected(args::invalid_args(key, call.command(), "expected a sequence of strings"));
        std::vector<std::string> items;
        for (auto const& item : *json) {
            if (!item.is_string())
                return std::unexpected(
                    args::invalid_args(key, call.command(), "expected a sequence of strings"));
            items.push_back(item.get<std::string>());
        }
        return items;
    }

    // Adapts a function returning a Result to a handler. As the function has a Result return type
    // of its own, TRY can be used directly in its body.
    template <typename Fn> Handler path_command(Fn fn)
    {
        return [fn](Invoke& call) { call.answer(fn(call)); };
    }

    std::unique_ptr<Plugin> path_module()
    {
        namespace fs = std::filesystem;
        return std::make_unique<TableModule>("path",
            std::unordered_map<std::string_view, Handler> {
                { "resolve_directory", path_command([](Invoke& call) -> Result<std::string> {
                     auto directory = TRY(args::text(call, "directory"));
                     auto base = TRY(base_directory(call.app(), directory));
                     // Without `path` the base directory itself is the answer.
                     if (auto below = TRY(args::optional_text(call, "path")))
                         base /= *below;
                     // Normalising works on the text alone: `.` and `..` are folded without
                     // reading the disk, so the path need not exist and symbolic links are not
                     // followed.
                     return base.lexically_normal().string();
                 }) },
                { "resolve", path_command([](Invoke& call) -> Result<std::string> {
                     // Starts from the process's working directory, which is what sets this apart
                     // from `join`. From `/w`, the parts `a` and `../b` give `/w/b`; an empty list
                     // gives the working directory.
                     fs::path result = fs::current_path();
                     for (auto const& part : TRY(text_list(call, "paths")))
                         result /= part;
                     return result.lexically_normal().string();
                 }) },
                { "normalize", path_command([](Invoke& call) -> Result<std::string> {
                     return fs::path(TRY(args::text(call, "path"))).lexically_normal().string();
                 }) },
                { "join", path_command([](Invoke& call) -> Result<std::string> {
                     fs::path result;
                     // The `/=` operator starts over at an absolute part: `a`, `b` give `a/b`, but
                     // `a`, `/b` give `/b`. The result stays relative when no part is absolute.
                     for (auto const& part : TRY(text_list(call, "paths")))
                         result /= part;
                     return result.lexically_normal().string();
                 }) },
                { "dirname", path_command([](Invoke& call) -> Result<std::string> {
                     auto parent = fs::path(TRY(args::text(call, "path"))).parent_path();
                     // `/a/b` gives `/a`, and `/` gives itself. A bare `file` has no parent in its
                     // text and is an error, not `.`.
                     if (parent.empty())
                         return std::unexpected("Couldn't get the parent directory");
                     return parent.string();
                 }) },
                { "extname", path_command([](Invoke& call) -> Result<std::string> {
                     auto extension = fs::path(TRY(args::text(call, "path"))).extension().string();
                     // Only the last extension counts: `a.tar.gz` gives `gz`. A name whose only
                     // dot is the leading one, such as `.profile`, has none and is refused.
                     if (extension.empty())
                         return std::unexpected("Couldn't get the extension of the file");
                     // extension() includes the dot, so it is cut off here; the test above ensures
                     // there is a character to remove.
                     return extension.substr(1);
                 }) },
                { "basename", path_command([](Invoke& call) -> Result<std::string> {
                     auto path = fs::path(TRY(args::text(call, "path")));
                     auto name = path.filename().string();
                     // A trailing slash leaves the filename empty, so the name is taken from the
                     // parent: `/a/b/` gives `b`. For `/` this is empty too, which leads to the
                     // error below.
                     if (name.empty())
                         name = path.parent_path().filename().string();
                     if (name.empty())
                         return std::unexpected("Couldn't get the basename");
                     // The suffix is compared as plain text, dot included: `a.txt` with `.txt`
                     // gives `a`, with `txt` gives `a.`. A suffix that does not match leaves the
                     // name unchanged.
                     if (auto ext = TRY(args::optional_text(call, "ext")); ext && name.ends_with(*ext))
                         name.resize(name.size() - ext->size());
                     return name;
                 }) },
                { "is_absolute", path_command([](Invoke& call) -> Result<bool> {
                     return fs::path(TRY(args::text(call, "path"))).is_absolute();
                 }) },
            });
    }

}

// Each call builds a new set of modules and passes ownership to the caller.
std::vector<std::unique_ptr<Plugin>> core_modules()
{
    std::vector<std::unique_ptr<Plugin>> modules;
    modules.push_back(app_module());
    modules.push_back(event_module());
    modules.push_back(window_module());
    modules.push_back(path_module());
    return modules;
}

}
