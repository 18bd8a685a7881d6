// The router of the application's own commands (bare command keys). It is a
// table: per command its name, its handler's argument kinds in parameter
// order, where the handler runs (on the calling thread or as a task on the
// shared runtime) and, through the handler's result type, the answer form
// (JSON, raw bytes for `Bytes`, `null` for nothing).
//
// Routing: exact, case-sensitive name match; arguments are taken one after
// another and the first that cannot be taken answers the call, the handler
// not running; every call is answered exactly once.
//
// Threads: `route` runs on the thread that delivers calls (the main thread).
#pragma once

#include "app/router_kinds.hpp"
#include "framework/core/result.hpp"

#include "framework/core/invoke.hpp"
#include "framework/core/task.hpp"

#include <functional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace kelvora::router {

enum class Runs { CallingThread, Task };

struct Route {
    std::string_view name;
    Runs runs;
    std::function<void(framework::Invoke&)> run;
};

namespace detail {

    template <typename T> struct Awaited {
        using Type = T;
    };
    template <typename T> struct Awaited<framework::Task<T>> {
        using Type = T;
    };

    template <typename T> inline constexpr bool is_result = false;
    template <typename T> inline constexpr bool is_result<framework::Result<T>> = true;

    // A handler may answer a plain value when it cannot fail.
    template <typename T> auto as_result(T&& value)
    {
        if constexpr (is_result<std::remove_cvref_t<T>>)
            return std::forward<T>(value);
        else
            return framework::Result<std::remove_cvref_t<T>>(std::forward<T>(value));
    }

    inline framework::Result<std::tuple<>> take(framework::Invoke&) { return std::tuple<> {}; }

    template <typename Kind, typename... Rest>
    framework::Result<std::tuple<typename Kind::Value, typename Rest::Value...>> take(
        framework::Invoke& call, Kind const& kind, Rest const&... rest)
    {
        auto first = TRY(kind.take(call));
        auto others = TRY(take(call, rest...));
        return std::tuple_cat(std::make_tuple(std::move(first)), std::move(others));
    }

    template <typename Handler, typename... Kinds>
    using HandlerResult = std::invoke_result_t<Handler&, typename Kinds::Value...>;

}

// A command whose handler runs to its end on the calling thread.
template <typename Handler, typename... Kinds>
Route sync(std::string_view name, Handler handler, Kinds... kinds)
{
    return { name, Runs::CallingThread, [handler, kinds...](framework::Invoke& call) {
                auto taken = detail::take(call, kinds...);
                if (!taken) {
                    call.reject(std::move(taken.error()));
                    return;
                }
                if constexpr (std::is_void_v<detail::HandlerResult<Handler, Kinds...>>) {
                    std::apply(handler, std::move(*taken));
                    call.resolve(nullptr);
                } else {
                    call.answer(detail::as_result(std::apply(handler, std::move(*taken))));
                }
            } };
}

// A command that runs as a task on the shared runtime, arguments included;
// the handler may be a coroutine (returning a Task) or plain code.
template <typename Handler, typename... Kinds>
Route task(std::string_view name, Handler handler, Kinds... kinds)
{
    using Raw = detail::HandlerResult<Handler, Kinds...>;
    using Answer = decltype(detail::as_result(std::declval<typename detail::Awaited<Raw>::Type>()));
    return { name, Runs::Task,
        [handler, kinds...](framework::Invoke& call) {
            framework::spawn_command(
                std::move(call), [handler, kinds...](framework::Invoke& call) -> framework::Task<Answer> {
                    auto taken = CO_TRY(detail::take(call, kinds...));
                    if constexpr (std::is_same_v<Raw, framework::Task<typename detail::Awaited<Raw>::Type>>)
                        co_return detail::as_result(co_await std::apply(handler, std::move(taken)));
                    else
                        co_return detail::as_result(std::apply(handler, std::move(taken)));
                });
        } };
}

class Router {
public:
    explicit Router(std::vector<Route> routes);

    // False when no command has this exact name; the framework then answers
    // "Command <name> not found".
    bool route(framework::Invoke& call) const;

private:
    std::vector<Route> m_routes;
};

// The application's command table.
Router const& application_router();

// The application's command handler for the builder.
bool route(framework::Invoke& call);

}
