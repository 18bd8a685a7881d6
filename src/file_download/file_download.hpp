// Putting files on the user's disk where the user picks: the save dialog
// contract shared with report and label saving, `download_to_file` (a GET
// streamed into the chosen file with progress events) and
// `save_bytes_to_file` (bytes the page already holds). A cancelled dialog
// answers null. The chosen file is replaced only once its whole new content
// is on disk; a failure or an abandoned call leaves it as it was.
// Thread: the coroutines run on the shared runtime.
#pragma once

#include "src/printer_http/frame.hpp"

#include "framework/net/http.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kelvora::file_download {

// The native save dialog: shown with `default_name`, answers the chosen
// path, none when the user cancels, or an error text. The real one runs the
// dialog plugin's save dialog on its own thread; tests put in their own.
class SaveDialog {
public:
    virtual ~SaveDialog() = default;
    virtual boost::asio::awaitable<std::expected<std::optional<std::filesystem::path>, std::string>> ask(
        std::string default_name)
        = 0;
};

// The last component of `suggested` taken as a path, or "download".
std::string default_file_name(std::string_view suggested);

boost::asio::awaitable<std::expected<std::optional<std::filesystem::path>, std::string>> ask_where_to_save(
    SaveDialog& dialog, std::string suggested);

// Sends one `file-download://progress` payload to the pages.
using EmitProgress = std::function<std::expected<void, std::string>(nlohmann::ordered_json const&)>;

struct DownloadRequest {
    std::string url;
    std::string suggested_name;
    std::string download_id;
    std::optional<std::string> auth_token;
    std::optional<std::string> api_key;
};

// Answers the saved path (as text), or none when the dialog was cancelled.
boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> download_to_file(
    SaveDialog& dialog, EmitProgress emit, DownloadRequest request, std::string hub_host);

boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> save_bytes_to_file(
    SaveDialog& dialog, printer_http::InvokeBody body, framework::net::Headers headers);

}
