/*
 * Saves data to a path picked in a dialog: one entry point streams it from a URL, the other takes
 * bytes passed in with the call. Both check their input before the dialog opens and treat a dialog
 * without a choice as success with no path. Both then write through `PartialFile`, so the target
 * changes only after all the content has arrived. The streaming one also reports its progress.
 */
#include "src/file_download/file_download.hpp"
#include "framework/core/result.hpp"

#include "libs/common/owner_only_write/owner_only_write.hpp"
#include "libs/common/text/text.hpp"
#include "src/download/download.hpp"
#include "src/printer_http/request.hpp"
#include "src/printer_http/scope.hpp"
#include "src/printer_http/upload.hpp"

#include "framework/net/url.hpp"

#include "framework/core/files.hpp"
#include "framework/core/log.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <unistd.h>

namespace kelvora::file_download {

namespace net = framework::net;

namespace {

    // Gathers small pieces of a body into fewer writes.
    constexpr std::size_t kWriteBuffer = 262144;
    // Limits only the events sent inside the read loop; the first and last ones go out regardless.
    constexpr auto kProgressGap = std::chrono::milliseconds(200);

    // A file's new content, written through a buffer to a temporary file beside
    // the target and moved over the target only by `complete`: until then the
    // target keeps its old content, and an abandoned file removes its temporary
    // file. Each temporary file has a fresh random name, so writes into one
    // folder, even to one target, never meet.
    class PartialFile {
    public:
        static std::expected<PartialFile, std::string> create(std::filesystem::path target)
        {
            // A temporary file in the target's own folder can later be renamed over it without
            // crossing file systems.
            auto sibling = framework::create_sibling(target, ".part", 0666);
            if (!sibling)
                return std::unexpected(cannot_write(target, sibling.error()));
            return PartialFile(std::move(target), std::move(sibling->path), sibling->fd);
        }
        PartialFile(PartialFile&& other) noexcept
            : m_target(std::move(other.m_target))
            , m_temporary(std::move(other.m_temporary))
            , m_fd(std::exchange(other.m_fd, -1))
            , m_buffer(std::move(other.m_buffer))
        {
            // A moved-from path has no guaranteed value. Cleared, it keeps the old object's
            // destructor from deleting the file that now belongs to the new one.
            other.m_temporary.clear();
        }
        ~PartialFile()
        {
            // After a successful `complete` neither step runs. If the close or the rename failed,
            // the descriptor is already given up and only the temporary file is removed.
            if (m_fd >= 0)
                ::close(m_fd);
            if (!m_temporary.empty())
                ::unlink(m_temporary.c_str());
        }

        // Success may mean only that the bytes are buffered, so a disk error can show up in a
        // later `write` or in `complete`. With 262,000 bytes held, a piece of 1,000 passes the
        // limit and all 263,000 go out at once.
        std::expected<void, std::string> write(std::string_view bytes)
        {
            m_buffer += bytes;
            if (m_buffer.size() >= kWriteBuffer)
                return flush();
            return {};
        }

        // The order matters: the rest of the buffer is written, synced and closed before the
        // rename. Renaming first could leave the target with missing content after a crash.
        std::expected<void, std::string> complete()
        {
            if (auto flushed = flush(); !flushed)
                return flushed;
            if (::fsync(m_fd) != 0)
                return std::unexpected(cannot_write(m_target, errno));
            // The descriptor is forgotten even when closing fails, so the destructor cannot close
            // the same number again after it has been reused.
            if (::close(std::exchange(m_fd, -1)) != 0)
                return std::unexpected(cannot_write(m_target, errno));
            if (auto renamed = framework::rename_durably(m_temporary, m_target); !renamed)
                return std::unexpected(cannot_write(m_target, renamed.error()));
            // Cleared only after the rename: any earlier failure still leaves the destructor a
            // file to remove.
            m_temporary.clear();
            return {};
        }

    private:
        PartialFile(std::filesystem::path target, std::filesystem::path temporary, int fd)
            : m_target(std::move(target))
            , m_temporary(std::move(temporary))
            , m_fd(fd)
        {
        }

        // Errors name the target, the path the user chose, and not the temporary file.
        static std::string cannot_write(std::filesystem::path const& path, int error)
        {
            return "Cannot write " + path.string() + ": " + os_error_text(error);
        }

        std::expected<void, std::string> flush()
        {
            if (auto written = framework::write_all(m_fd, m_buffer); !written)
                return std::unexpected(cannot_write(m_target, written.error()));
            m_buffer.clear();
            return {};
        }

        std::filesystem::path m_target;
        // Empty once there is nothing left to delete.
        std::filesystem::path m_temporary;
        // -1 once closed or moved to another object.
        int m_fd;
        std::string m_buffer;
    };

    // Progress is only informative: a failed event is logged and the download goes on.
    void emit(
        EmitProgress const& emit_progress, std::string const& id, std::uint64_t done, std::uint64_t total)
    {
        nlohmann::ordered_json payload { { "downloadId", id }, { "done", done }, { "total", total } };
        if (auto sent = emit_progress(payload); !sent) {
            framework::log::record(framework::log::Level::Warn, "kelvora_hub_lib::file_download",
                "Не удалось отправить прогресс скачивания: {}", sent.error());
        }
    }

}

// Keeps only the last real part of the suggestion, so it cannot choose a folder: "a/b.3mf" gives
// "b.3mf" and "dir/" gives "dir". An empty text or one ending in ".." gives "download".
std::string default_file_name(std::string_view suggested)
{
    std::string last;
    for (auto const& part : std::filesystem::path(suggested)) {
        auto text = part.string();
        if (text.empty() || text == "." || text == "/")
            continue;
        last = text;
    }
    if (last.empty() || last == "..")
        return "download";
    return last;
}

boost::asio::awaitable<std::expected<std::optional<std::filesystem::path>, std::string>> ask_where_to_save(
    SaveDialog& dialog, std::string suggested)
{
    co_return co_await dialog.ask(default_file_name(suggested));
}

boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> download_to_file(
    SaveDialog& dialog, EmitProgress emit_progress, DownloadRequest request, std::string hub_host)
{
    using Answer = std::expected<std::optional<std::string>, std::string>;
    // The address and credentials are checked first, so a request that cannot work never opens the
    // dialog.
    auto url = printer_http::validate_printer_url(request.url, hub_host);
    if (!url)
        co_return std::unexpected(url.error());
    auto credentials = CO_TRY(printer_http::request::credential_headers(request.auth_token, request.api_key));
    auto chosen = co_await ask_where_to_save(dialog, request.suggested_name);
    if (!chosen)
        co_return std::unexpected(chosen.error());
    // The outer result says whether the dialog worked, the inner optional whether a path was
    // picked. No path ends the call without an error.
    if (!*chosen)
        co_return Answer {};
    auto path = **chosen;

    net::Options options;
    options.connect_timeout = std::chrono::seconds(15);
    options.total_timeout = std::chrono::seconds(3600);
    net::Request get;
    get.url = url->href();
    get.headers = std::move(credentials);
    auto started = co_await download::start(std::move(get), options);
    if (!started)
        co_return std::unexpected(started.error());
    // These names refer into `started`, which has to live as long as the loop reads from it.
    auto& [transfer, head] = *started;

    // Zero stands for a length the server did not give.
    std::uint64_t total = head.content_length.value_or(0);
    std::uint64_t done = 0;
    emit(emit_progress, request.download_id, 0, total);
    // Created only after a 2xx head, so a refused request leaves no file behind.
    auto file = CO_TRY(PartialFile::create(path));
    auto clock = std::chrono::steady_clock::now();
    for (;;) {
        auto piece = co_await download::next_piece(transfer);
        if (!piece)
            co_return std::unexpected(piece.error());
        // Only a body that ended properly gets to `complete`. A broken one returns above, and the
        // destructor of `file` removes what was written.
        if (!*piece)
            break;
        CO_TRY(file.write(framework::net::text_of(**piece)));
        done += (*piece)->size();
        if (std::chrono::steady_clock::now() - clock >= kProgressGap) {
            emit(emit_progress, request.download_id, done, total);
            clock = std::chrono::steady_clock::now();
        }
    }
    CO_TRY(file.complete());
    // Without a known length the received size serves as the total: after 5,000 bytes the last
    // event says 5,000 of 5,000.
    emit(emit_progress, request.download_id, done, total ? total : done);
    co_return text::lossy(path.string());
}

boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> save_bytes_to_file(
    SaveDialog& dialog, printer_http::InvokeBody body, framework::net::Headers headers)
{
    using Answer = std::expected<std::optional<std::string>, std::string>;
    auto bytes = CO_TRY(printer_http::frame::raw_bytes(body));
    auto header = printer_http::visible_header(headers, "save-file-name").value_or("");
    // The name travels percent-encoded in a header: "a%20b.3mf" becomes "a b.3mf". A missing
    // header ends up as "download".
    auto name = default_file_name(text::lossy(net::percent_decode(header)));
    auto chosen = co_await ask_where_to_save(dialog, name);
    if (!chosen)
        co_return std::unexpected(chosen.error());
    if (!*chosen)
        co_return Answer {};
    auto file = CO_TRY(PartialFile::create(**chosen));
    CO_TRY(file.write(bytes));
    CO_TRY(file.complete());
    co_return text::lossy((*chosen)->string());
}

}
