// The application as shipped plus one test-only plugin, `e2e`, for the
// end-to-end tests and benchmarks: echo of JSON and raw bodies, raw bodies
// taken in and given out, events and channel messages sent from the runtime,
// and a save dialog that answers a path the test sets, and WebGL turned off
// on request. The command check of the shipped grant stays in force; only
// `plugin:e2e|…` from window `main`'s own pages is let through in addition.
// `KELVORA_E2E_UPDATER_PUBKEY` stands in for the build's update key, so the
// update flow can be signed by a test key. `KELVORA_E2E_SSH_IDLE_MS` (whole
// milliseconds, above 0) replaces the SSH tunnel's 15-minute idle limit, so a
// test sees the listener close by itself. Never installed.
#include "app/run.hpp"

#include "framework/core/args.hpp"
#include "framework/core/channel.hpp"
#include "framework/core/runtime.hpp"
#include "framework/plugins/dialog/dialog.hpp"
#include "src/ssh_tunnel/ssh_tunnel.hpp"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <string_view>

namespace {

class EndToEndPlugin final : public framework::Plugin {
public:
    std::string_view name() const override { return "e2e"; }

    framework::Result<void> setup(framework::AppHandle& app) override
    {
        char const* text = std::getenv("KELVORA_E2E_SSH_IDLE_MS");
        if (!text)
            return {};
        std::string_view value(text);
        std::uint32_t milliseconds = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), milliseconds);
        if (error != std::errc() || end != value.data() + value.size() || milliseconds == 0)
            return std::unexpected(fmt::format(
                "KELVORA_E2E_SSH_IDLE_MS: not a whole number of milliseconds above 0: {}", value));
        auto settings = std::make_shared<kelvora::ssh_tunnel::Settings>();
        settings->idle_limit = std::chrono::milliseconds(milliseconds);
        app.manage(std::move(settings));
        return {};
    }

    bool handle(framework::Invoke& call) override
    {
        auto command = call.name();
        if (command == "echo") {
            call.resolve(call.json());
        } else if (command == "echo_raw") {
            // Answered from the runtime, so the reply crosses threads.
            framework::runtime::post([call = std::move(call)]() mutable {
                auto request = framework::args::raw(call);
                if (!request)
                    return call.reject(request.error());
                auto tag = request->headers.get("e2e-tag");
                if (!tag)
                    return call.reject("missing header e2e-tag");
                request->body.insert(request->body.end(), tag->begin(), tag->end());
                call.resolve_bytes(std::move(request->body));
            });
        } else if (command == "sink_raw") {
            call.resolve({ { "length", call.bytes().size() } });
        } else if (command == "source_raw") {
            // `length` bytes, answered from the runtime as the printer gateway answers.
            auto length = framework::args::u64(call, "length");
            if (!length)
                return call.reject(length.error()), true;
            framework::runtime::post([call = std::move(call), length = *length]() mutable {
                call.resolve_bytes(framework::Bytes(length, 0x5a));
            });
        } else if (command == "emit") {
            auto event = framework::args::text(call, "event");
            if (!event)
                return call.reject(event.error()), true;
            auto payload = call.json().value("payload", framework::Json());
            framework::runtime::post(
                [app = call.app(), event = *event, payload] { app.emit(event, payload); });
            call.resolve(nullptr);
        } else if (command == "channel") {
            auto channel = framework::args::channel(call, "onMessage");
            auto count = framework::args::u64(call, "count");
            if (!channel || !count)
                return call.reject(!channel ? channel.error() : count.error()), true;
            framework::runtime::post([channel = *channel, count = *count] {
                for (std::uint64_t i = 0; i < count; ++i)
                    channel.send({ { "sent", i + 1 }, { "total", count } });
            });
            call.resolve(nullptr);
        } else if (command == "save_answer") {
            // The save dialog answers this path from now on; null cancels.
            auto path = framework::args::optional_text(call, "path");
            auto dialogs = call.app().try_state<framework::dialog::Dialogs>();
            if (!path || !dialogs)
                return call.reject(!path ? path.error() : "the dialog plugin is not registered"), true;
            std::optional<std::filesystem::path> answer;
            if (*path)
                answer = std::filesystem::path(**path);
            dialogs->set_save_dialog(
                [answer](std::string const&, framework::dialog::SaveAnswer done) { done(answer); });
            call.resolve(nullptr);
        } else if (command == "open_answer") {
            // The open dialog answers these paths from now on; an empty list cancels.
            auto paths = framework::args::optional_value(call, "paths");
            auto dialogs = call.app().try_state<framework::dialog::Dialogs>();
            if (!paths || !dialogs)
                return call.reject(!paths ? paths.error() : "the dialog plugin is not registered"), true;
            std::vector<std::filesystem::path> answer;
            if (*paths && (*paths)->is_array())
                for (auto const& path : **paths)
                    if (path.is_string())
                        answer.emplace_back(path.get<std::string>());
            dialogs->set_open_dialog([answer](framework::dialog::OpenAnswer done) { done(answer); });
            call.resolve(nullptr);
        } else if (command == "drop") {
            framework::runtime::post([call = std::move(call)] {});
        } else {
            return false;
        }
        return true;
    }
};

}

int main(int argc, char** argv)
{
    auto builder = kelvora::assemble();
    builder.plugin(std::make_unique<EndToEndPlugin>());
    builder.automation(argc > 1 && std::string_view(argv[1]) == "--automation");
    // `KELVORA_E2E_WEBGL=off` starts the window without WebGL, for the pages' fallbacks.
    char const* webgl = std::getenv("KELVORA_E2E_WEBGL");
    builder.webgl(!webgl || std::string_view(webgl) != "off");
    auto context = kelvora::build_context();
    if (char const* pubkey = std::getenv("KELVORA_E2E_UPDATER_PUBKEY"))
        context.config.plugins["updater"]["pubkey"] = pubkey;
    context.authority = [shipped = std::move(context.authority)](std::string_view key,
                            std::string_view window, std::string_view webview,
                            bool local) -> framework::Result<std::optional<framework::CommandScope>> {
        if (key.starts_with("plugin:e2e|") && window == "main" && local)
            return std::nullopt;
        if (!shipped)
            return std::unexpected(fmt::format("Command {} not allowed by ACL", key));
        return shipped(key, window, webview, local);
    };
    kelvora::launch(std::move(builder), std::move(context));
}
