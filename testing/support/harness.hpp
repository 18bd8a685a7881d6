// Test support: an application built from a few plugins without a window,
// and command calls made as the page would make them, answered into futures.
#pragma once

#include "framework/core/app.hpp"
#include "framework/core/context.hpp"
#include "framework/core/invoke.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace framework::testing {

inline Context context(std::map<std::string, Json> plugin_settings = {})
{
    Context context;
    context.config.product_name = "KelvoraHub";
    context.config.version = "1.0.0";
    context.config.identifier = "tech.kelvora.test";
    context.config.plugins = std::move(plugin_settings);
    context.package.name = "KelvoraHub";
    context.package.version = { 1, 0, 0 };
    return context;
}

inline App build(std::vector<std::unique_ptr<Plugin>> plugins, Context ctx = context())
{
    Builder builder;
    for (auto& plugin : plugins)
        builder.plugin(std::move(plugin));
    return std::move(builder.build(std::move(ctx)).value());
}

// Makes one call through `handler` (a plugin's or the application's);
// the future holds the answer, or an error "unhandled" when the handler
// did not take the call.
template <typename Handler>
std::future<Reply> call(AppHandle const& app, Handler&& handler, std::string command, Invoke::Body body,
    std::optional<CommandScope> scope = std::nullopt, Headers headers = {})
{
    struct Once {
        std::promise<Reply> promise;
        std::once_flag done;
        void set(Reply reply)
        {
            std::call_once(done, [&] { promise.set_value(std::move(reply)); });
        }
    };
    auto once = std::make_shared<Once>();
    auto future = once->promise.get_future();
    Invoke invoke(app, std::move(command), std::move(body), std::move(headers), { "main", "main" },
        std::move(scope), [once](Reply reply) { once->set(std::move(reply)); });
    if (!handler(invoke)) {
        Reply unhandled;
        unhandled.kind = Reply::Kind::Error;
        unhandled.error = "unhandled";
        once->set(std::move(unhandled));
    }
    return future;
}

// The answer, waiting at most `limit`.
inline Reply answer(std::future<Reply>& future, std::chrono::seconds limit = std::chrono::seconds(20))
{
    if (future.wait_for(limit) != std::future_status::ready) {
        Reply timeout;
        timeout.kind = Reply::Kind::Error;
        timeout.error = "no answer in time";
        return timeout;
    }
    return future.get();
}

}
