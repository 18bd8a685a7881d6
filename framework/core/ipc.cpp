/*
 * Takes an IPC request from the authority check to its answer, and carries events to listeners and
 * pages. handle_ipc asks the authority before it parses the body, and refusals up to that point go
 * straight to the sink. After that an Invoke owns the sink, and dispatch offers the call to the
 * named plugin or to invoke_handler. to_http turns a finished Reply into status, content type and
 * bytes.
 */
#include "framework/core/app_core.hpp"
#include "framework/core/webview_host.hpp"

#include "framework/core/args.hpp"

#include <fmt/format.h>

namespace framework {

// path reads the context member because context_ has been moved from, so context must be
// initialised before path.
AppCore::AppCore(Context context_)
    : context(std::move(context_))
    , path(context.config.identifier)
{
}

AppCore::~AppCore() = default;

HttpReply to_http(Reply reply)
{
    auto dump = [](Json const& json) {
        // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler
        // would throw.
        auto text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
        return Bytes(text.begin(), text.end());
    };
    switch (reply.kind) {
    case Reply::Kind::Json:
        return { 200, "application/json", dump(reply.json) };
    case Reply::Kind::JsonText:
        return { 200, "application/json", std::move(reply.bytes) };
    case Reply::Kind::Bytes:
        return { 200, "application/octet-stream", std::move(reply.bytes) };
    case Reply::Kind::Error:
        break;
    }
    // The error text travels as a JSON string, quotes included, so the receiver parses it like
    // other JSON answers.
    return { 400, "application/json", dump(Json(std::move(reply.error))) };
}

void AppCore::handle_ipc(IpcRequest request, ReplySink sink)
{
    // Holds sink by reference, so it must not be called once sink has been moved into the Invoke
    // below.
    auto refuse = [&](std::string error) { sink(Reply::of_error(std::move(error))); };
    // A context without an authority permits nothing.
    if (!context.authority)
        return refuse(fmt::format("Command {} not allowed by ACL", request.command));
    auto scope = context.authority(request.command, request.caller.window_label, request.caller.webview_label,
        request.origin == local_origin);
    if (!scope)
        return refuse(std::move(scope.error()));

    Invoke::Body body;
    if (request.content_type.starts_with("application/json")) {
        // Empty text is not valid JSON, so a call without arguments is given an empty object here.
        if (request.body.empty()) {
            body = Json::object();
        } else {
            auto json = parse_json(request.body);
            if (!json && json.error().too_deep) {
                auto const& member = json.error().member;
                return refuse(args::invalid_args(
                    member.empty() ? "body" : member, request.command, json.error().message));
            }
            if (!json)
                return refuse(fmt::format("command {} has a body that is not valid JSON", request.command));
            body = std::move(*json);
        }
    } else {
        body = std::move(request.body);
    }
    // The command is moved out last, since the refusals above still print it.
    dispatch(Invoke(handle(), std::move(request.command), std::move(body), std::move(request.headers),
        std::move(request.caller), std::move(*scope), std::move(sink)));
}

void AppCore::dispatch(Invoke call)
{
    auto plugin_name = call.plugin();
    // A key such as "plugin:fs" without a bar has an empty plugin name, yet it must not reach
    // invoke_handler as a bare command; the prefix test below sends it on to the not-found answer.
    if (!plugin_name.empty()) {
        for (auto& plugin : plugins) {
            if (plugin->name() == plugin_name) {
                if (plugin->handle(call))
                    return;
                break;
            }
        }
    } else if (!call.command().starts_with("plugin:") && invoke_handler && invoke_handler(call)) {
        return;
    }
    // A handler may return false after answering the call or moving it away; answered() is true in
    // both cases, so no second answer is tried.
    if (!call.answered())
        call.reject(args::command_not_found(call.command()));
}

void AppCore::deliver_event(
    std::optional<std::string_view> window_label, std::string_view event, Json const& payload)
{
    // Handlers are collected under the lock and run after it, so one that changes the listeners
    // does not block on it, and the shared_ptr copies keep each handler alive meanwhile.
    // window_label does not filter them; it narrows just the script.
    std::vector<std::shared_ptr<std::function<void(Json const&)>>> handlers;
    {
        std::lock_guard lock(listener_mutex);
        for (auto const& [id, listener] : listeners) {
            if (listener.event == event)
                handlers.push_back(listener.handler);
        }
    }
    for (auto const& handler : handlers)
        (*handler)(payload);

    // Name and payload are dumped as JSON so that quotes in them stay inside the script's
    // literals. The leading test makes the script do nothing in a page without the object.
    auto script = fmt::format("window.__KELVORA_IPC__ && window.__KELVORA_IPC__.event({}, {})",
        Json(std::string(event)).dump(-1, ' ', false, Json::error_handler_t::replace),
        payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    auto app = handle();
    // The label is copied into a string because the caller's view may be gone when the task runs.
    app.run_on_main([app, label = window_label ? std::optional<std::string>(*window_label) : std::nullopt,
                        script = std::move(script)] {
        if (auto* host = app.core().host.get())
            host->eval(label, script);
    });
}

}
