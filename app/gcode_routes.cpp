/*
 * Binds the staging, inspection and library upload functions to their command names. Most rows
 * pass the module's function directly, since its parameters already match the kinds; the upload
 * needs a wrapper that adds settings from the hosts and turns progress into events. The cancel
 * runs on the calling thread, beside an upload running as a task.
 */
#include "app/gcode_routes.hpp"

#include "app/body_kinds.hpp"

#include "config/hosts/hosts.hpp"
#include "src/gcode_header/gcode_header.hpp"
#include "src/gcode_library/cancel.hpp"
#include "src/gcode_library/gcode_library.hpp"
#include "src/gcode_stage/gcode_stage.hpp"

#include "framework/net/url.hpp"

namespace kelvora::router {

namespace {

    // An unparsable hub address gives an empty host, and the CA file keeps its default unless the
    // hosts name one.
    gcode_library::UploadSettings upload_settings()
    {
        auto const& hosts = kelvora::config::hosts();
        auto hub = framework::net::parse_url(hosts.hub_api);
        gcode_library::UploadSettings settings;
        settings.hub_host = hub ? hub->host : std::string();
        if (hosts.extra_ca_file)
            settings.ca_file = hosts.extra_ca_file->string();
        return settings;
    }

    framework::Task<framework::Result<framework::Json>> upload(
        framework::AppHandle app, std::string path, std::string api_base, std::string token)
    {
        // Holds its own copy of the handle, so progress can be emitted without relying on this
        // function's parameter.
        auto emit = [app](gcode_library::Progress const& progress) {
            app.emit(gcode_library::kProgressEvent, progress.to_json());
        };
        auto uploading = gcode_library::upload_gcode_asset(
            std::move(path), std::move(api_base), std::move(token), std::move(emit), upload_settings());
        auto outcome = co_await std::move(uploading);
        // The error passes through unchanged; only a success has a to_json to call.
        if (!outcome)
            co_return std::unexpected(std::move(outcome.error()));
        co_return outcome->to_json();
    }

}

std::vector<Route> gcode_routes()
{
    // The cancel row takes a sha256, not the path its upload was started with.
    return {
        task("stage_gcode_open", gcode_stage::stage_gcode_open, Text { "fileName" }, U64 { "size" }),
        task("stage_gcode_chunk", gcode_stage::stage_gcode_chunk, Body {}, RequestHeaders {}),
        task("stage_gcode_finish", gcode_stage::stage_gcode_finish, Text { "id" }),
        task("stage_gcode_discard", gcode_stage::stage_gcode_discard, Text { "id" }),
        task("inspect_gcode_file", gcode_header::inspect_gcode_file, Text { "path" }),
        task("upload_gcode_asset", upload, App {}, Text { "path" }, Text { "apiBase" }, Text { "authToken" }),
        sync("cancel_gcode_upload", gcode_library::cancel_gcode_upload, Text { "sha256" }),
    };
}

}
