// Saving a rendered document where the user chooses: render on the blocking
// pool first (so a document that cannot be drawn never opens the dialog),
// then the save dialog, one whole-file replacement, and the default viewer. The
// report and the label sheet differ only in their texts.
// Thread: the coroutine runs on the shared runtime.
#pragma once

#include "src/file_download/file_download.hpp"

#include "framework/core/result.hpp"
#include "framework/core/task.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kelvora::pdf_common {

// Opens a file with the desktop's default application, detached.
using OpenPath = std::function<framework::Result<void>(std::filesystem::path const&)>;
using Render = std::function<framework::Result<std::string>()>;

struct SaveTexts {
    char const* log_target;
    char const* default_name; // "print-report.pdf"
    char const* not_rendered; // "The report PDF could not be rendered: {}"
    char const* not_saved; // "The report PDF could not be saved: {}"
    char const* failed; // WARN "PDF протокола печати: {}"
    char const* not_opened; // WARN "PDF протокола сохранён в {}, но не открылся: {}"
};

// Runs `render` on the blocking pool; a render task that throws gives `not_rendered`.
framework::Task<framework::Result<std::string>> render_on_pool(Render render, char const* not_rendered);

// Replaces the file with the bytes through a synced temporary sibling (default
// permissions), so a crash leaves the old or the new document, never a part.
framework::Result<void> write_whole_file(std::filesystem::path const& path, std::string const& bytes);

// The saved path as text, or none when the user cancelled.
framework::Task<framework::Result<std::optional<std::string>>> save_document(
    file_download::SaveDialog& dialog, OpenPath open, Render render, std::string suggested_name,
    SaveTexts const& texts);

}
