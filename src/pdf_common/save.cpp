/*
 * Saves a rendered document where the user chooses and then opens it. The steps run in order:
 * render on the pool, ask for the path, write on the pool, open. A failure in the first three ends
 * the save with an error, and save_document logs it.
 */
#include "src/pdf_common/save.hpp"

#include "libs/common/owner_only_write/owner_only_write.hpp"
#include "libs/common/text/text.hpp"
#include "src/pdf_common/document.hpp"

#include "framework/core/files.hpp"
#include "framework/core/log.hpp"

#include <exception>

namespace kelvora::pdf_common {

using framework::log::Level;

// An exception from the renderer becomes an error text here. The template is known only at run
// time, hence fmt::runtime, and receives the exception's text as its one argument.
framework::Task<framework::Result<std::string>> render_on_pool(Render render, char const* not_rendered)
{
    try {
        co_return co_await framework::blocking(std::move(render));
    } catch (std::exception const& failure) {
        co_return std::unexpected(fmt::format(fmt::runtime(not_rendered), failure.what()));
    }
}

// Mode 0666 does not limit the document to its owner, unlike the 0600 of replace_owner_only.
framework::Result<void> write_whole_file(std::filesystem::path const& path, std::string const& bytes)
{
    if (auto replaced = framework::replace_durably(path, bytes, ".part", 0666); !replaced)
        return std::unexpected(os_error_text(replaced.error()));
    return {};
}

namespace {

    framework::Task<framework::Result<std::optional<std::string>>> save_inner(
        file_download::SaveDialog& dialog, OpenPath open, Render render, std::string suggested_name,
        SaveTexts const& texts)
    {
        using Answer = framework::Result<std::optional<std::string>>;
        // Rendering comes before the question, so a document that cannot be rendered never brings
        // up the dialog.
        auto bytes = co_await render_on_pool(std::move(render), texts.not_rendered);
        if (!bytes)
            co_return std::unexpected(std::move(bytes.error()));
        auto name = pdf_file_name(suggested_name, texts.default_name);
        auto chosen = co_await file_download::ask_where_to_save(dialog, std::move(name));
        if (!chosen)
            co_return std::unexpected(std::move(chosen.error()));
        // A dismissed dialog is a success with an empty optional, so nothing is written or logged.
        if (!*chosen)
            co_return Answer();
        auto path = **chosen;
        // The closure owns its path and bytes, since it runs on another thread; the path is copied
        // because it is needed again below.
        auto write = [path, bytes = std::move(*bytes)] { return write_whole_file(path, bytes); };
        auto written = co_await framework::blocking(std::move(write));
        if (!written)
            co_return std::unexpected(fmt::format(fmt::runtime(texts.not_saved), written.error()));
        auto shown = text::lossy(path.string());
        // The file is already saved, so a failure to open it is only logged.
        if (auto opened = open(std::filesystem::path(shown)); !opened)
            framework::log::record(Level::Warn, texts.log_target, "{}",
                fmt::format(fmt::runtime(texts.not_opened), shown, opened.error()));
        co_return shown;
    }

}

// The dialog and texts are held by reference across suspensions, so the caller must keep both
// alive until the task ends.
framework::Task<framework::Result<std::optional<std::string>>> save_document(
    file_download::SaveDialog& dialog, OpenPath open, Render render, std::string suggested_name,
    SaveTexts const& texts)
{
    auto saved
        = co_await save_inner(dialog, std::move(open), std::move(render), std::move(suggested_name), texts);
    if (!saved)
        framework::log::record(
            Level::Warn, texts.log_target, "{}", fmt::format(fmt::runtime(texts.failed), saved.error()));
    co_return saved;
}

}
