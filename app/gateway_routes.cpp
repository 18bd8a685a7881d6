/*
 * Adapts the printer gateway, credential, download and storage functions to the router's calling
 * form. A handler receives its state and arguments already taken, adds what the module cannot know
 * (the hub's host, an extra CA file, a dialog, a progress callback), and awaits the module. The
 * two cancel rows run on the calling thread; the others are tasks. Handlers capture nothing: what
 * they need across a suspension sits in their parameters and locals, which the coroutine frame
 * keeps alive.
 */
#include "app/gateway_routes.hpp"

#include "app/body_kinds.hpp"
#include "app/plugin_save_dialog.hpp"

#include "config/hosts/hosts.hpp"
#include "framework/plugins/dialog/dialog.hpp"
#include "src/file_download/file_download.hpp"
#include "src/printer_credentials/printer_credentials.hpp"
#include "src/printer_http/fetch.hpp"
#include "src/printer_http/upload.hpp"
#include "src/storage_fetch/storage_fetch.hpp"

#include "framework/net/url.hpp"

namespace kelvora::router {

namespace {

    using printer_http::PrinterHttp;

    // The calling page's origin, as its request states it.
    struct PageOrigin {
        using Value = std::optional<std::string>;
        // A missing header is a valid value, none, and not an error, so the handler still runs and
        // printer_fetch receives the absence.
        framework::Result<Value> take(framework::Invoke& call) const
        {
            auto origin = call.headers().get("Origin");
            return origin ? Value(std::string(*origin)) : Value();
        }
    };

    // Copied as bytes of one type, so that it is one memmove, not a loop of conversions.
    framework::Bytes as_bytes(std::string const& text)
    {
        // Reading char storage through an unsigned byte pointer is allowed by the aliasing rules.
        // The length comes from size(), so zero bytes inside the text are kept.
        auto const* data = reinterpret_cast<std::uint8_t const*>(text.data());
        return framework::Bytes(data, data + text.size());
    }

    // Bridges the modules' string results to the router's: an error text becomes the command's
    // rejection, and a body becomes Bytes, which is answered raw rather than as JSON. An empty
    // body is still a success, with zero bytes.
    framework::Result<framework::Bytes> answer_bytes(std::expected<std::string, std::string> answer)
    {
        if (!answer)
            return std::unexpected(std::move(answer.error()));
        return as_bytes(*answer);
    }

    // Gives the host part of the configured hub address, or an empty string when that address does
    // not parse; no error is raised here.
    std::string hub_host()
    {
        auto url = framework::net::parse_url(kelvora::config::hosts().hub_api);
        return url ? url->host : std::string();
    }

    constexpr State<PrinterHttp> kHttp { "http" };

}

std::vector<Route> gateway_routes()
{
    return {
        task(
            "printer_fetch",
            [](std::shared_ptr<PrinterHttp> http, printer_http::InvokeBody body,
                std::optional<std::string> origin) -> framework::Task<framework::Result<framework::Bytes>> {
                // The http parameter is this frame's own share of the state, so the reference
                // passed on stays valid while the fetch is suspended.
                auto answer = co_await printer_http::printer_fetch(*http, std::move(body), std::move(origin));
                co_return answer_bytes(std::move(answer));
            },
            kHttp, Body {}, PageOrigin {}),
        task(
            "printer_fetch_read",
            [](std::shared_ptr<PrinterHttp> http,
                std::string id) -> framework::Task<framework::Result<framework::Bytes>> {
                co_return co_await printer_http::printer_fetch_read(*http, std::move(id));
            },
            kHttp, Text { "id" }),
        sync(
            "printer_fetch_cancel",
            [](std::shared_ptr<PrinterHttp> http, std::string id) {
                // Running on the calling thread, the cancel does not have to wait for a free
                // runtime thread. It returns nothing, so the page gets null.
                printer_http::printer_fetch_cancel(*http, id);
            },
            kHttp, Text { "id" }),
        task(
            "printer_upload_open",
            [](std::shared_ptr<PrinterHttp> http, printer_http::UploadMeta upload,
                framework::Channel progress) -> framework::Task<framework::Result<void>> {
                // The callback owns a copy of the channel, so it does not depend on this frame's
                // parameter. Messages arrive as ordered JSON and are converted to the framework's
                // own JSON type for sending.
                auto on_progress = [progress](nlohmann::ordered_json const& message) {
                    progress.send(framework::Json(message));
                };
                co_return co_await printer_http::printer_upload_open(
                    *http, std::move(upload), std::move(on_progress));
            },
            kHttp, FromJson<printer_http::UploadMeta> { "upload" }, ChannelArg { "progress" }),
        task(
            "printer_upload_chunk",
            [](std::shared_ptr<PrinterHttp> http, printer_http::InvokeBody body,
                framework::net::Headers headers) -> framework::Task<framework::Result<void>> {
                // A raw body has no room for named arguments, so the headers are the only other
                // input the chunk function gets.
                co_return co_await printer_http::printer_upload_chunk(
                    *http, std::move(body), std::move(headers));
            },
            kHttp, Body {}, RequestHeaders {}),
        task(
            "printer_upload_finish",
            [](std::shared_ptr<PrinterHttp> http,
                std::string id) -> framework::Task<framework::Result<void>> {
                co_return co_await printer_http::printer_upload_finish(*http, std::move(id));
            },
            kHttp, Text { "id" }),
        sync(
            "printer_upload_cancel",
            [](std::shared_ptr<PrinterHttp> http, std::string id) {
                printer_http::printer_upload_cancel(*http, id);
            },
            kHttp, Text { "id" }),
        task(
            "save_printer_credentials",
            [](std::string payload) {
                // Plain code, not a coroutine: it returns what the module returns, and the router
                // awaits that if it is a Task. Saving and loading pass the same limit.
                return printer_credentials::save_printer_credentials(
                    std::move(payload), secret_store::kAnswerLimit);
            },
            Text { "payload" }),
        task("load_printer_credentials",
            [] { return printer_credentials::load_printer_credentials(secret_store::kAnswerLimit); }),
        task(
            "download_to_file",
            [](framework::AppHandle app, std::shared_ptr<framework::dialog::Dialogs> dialogs, std::string url,
                std::string suggested_name, std::string download_id, std::optional<std::string> auth_token,
                std::optional<std::string> api_key)
                -> framework::Task<framework::Result<std::optional<std::string>>> {
                PluginSaveDialog dialog(std::move(dialogs));
                // Reports success every time, so the download learns nothing from here about
                // whether a progress event reached the page.
                auto emit = [app](nlohmann::ordered_json const& payload) -> std::expected<void, std::string> {
                    app.emit("file-download://progress", framework::Json(payload));
                    return {};
                };
                // Filled by position. The first three are strings and the last two optional
                // strings, so swapping neighbours of one type would still compile and send a value
                // to the wrong field.
                file_download::DownloadRequest request { std::move(url), std::move(suggested_name),
                    std::move(download_id), std::move(auth_token), std::move(api_key) };
                // The hub's host is worked out anew for each download and passed beside the
                // request, apart from what the page supplied.
                co_return co_await file_download::download_to_file(
                    dialog, std::move(emit), std::move(request), hub_host());
            },
            App {}, kDialogs, Text { "url" }, Text { "suggestedName" }, Text { "downloadId" },
            OptionalText { "authToken" }, OptionalText { "apiKey" }),
        task(
            "save_bytes_to_file",
            [](std::shared_ptr<framework::dialog::Dialogs> dialogs, printer_http::InvokeBody body,
                framework::net::Headers headers)
                -> framework::Task<framework::Result<std::optional<std::string>>> {
                PluginSaveDialog dialog(std::move(dialogs));
                co_return co_await file_download::save_bytes_to_file(
                    dialog, std::move(body), std::move(headers));
            },
            kDialogs, Body {}, RequestHeaders {}),
        task(
            "fetch_storage_bytes",
            [](std::string url, std::string sha256,
                std::uint64_t max_bytes) -> framework::Task<framework::Result<framework::Bytes>> {
                // Starts from the module's defaults; the CA file is set only when the hosts name
                // one.
                storage_fetch::Settings settings;
                if (auto const& ca = kelvora::config::hosts().extra_ca_file)
                    settings.ca_file = ca->string();
                // The settings stay in this frame until the await ends. The digest and the size
                // limit are passed on unchanged, and a string error turns into the rejection in
                // answer_bytes.
                co_return answer_bytes(co_await storage_fetch::fetch_storage_bytes(
                    std::move(url), std::move(sha256), max_bytes, settings));
            },
            Text { "url" }, Text { "sha256" }, U64 { "maxBytes" }),
    };
}

}
