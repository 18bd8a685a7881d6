// Reports as PDF: `render_report_pdf` draws a checked ReportDoc into PDF
// bytes in memory (pictures, then rules, then texts on every page; pure, no
// files, no logging); `render_in_background` runs it on the blocking pool.
// The commands save a report where the user chooses or open it for printing.
// Threads: rendering on the blocking pool; the commands on the runtime.
#pragma once

#include "src/pdf_common/save.hpp"
#include "src/report_pdf/report_doc.hpp"

#include "framework/core/task.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace kelvora::report_pdf {

framework::Result<std::string> render_report_pdf(ReportDoc const& doc);

framework::Task<framework::Result<std::string>> render_in_background(ReportDoc doc);

// The saved path, or none when the user cancelled the dialog.
framework::Task<framework::Result<std::optional<std::string>>> save_print_report(
    file_download::SaveDialog& dialog, pdf_common::OpenPath open, ReportDoc doc, std::string suggested_name);

// Writes the report into the print folder (the application cache folder)
// and opens it in the default viewer, from which the user prints.
framework::Task<framework::Result<void>> print_print_report(
    framework::Result<std::filesystem::path> cache_folder, pdf_common::OpenPath open, ReportDoc doc);

}
