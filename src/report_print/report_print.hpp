// Print files: a report written as a new "print-report-<ms>-<random>.pdf"
// into the print folder and opened in the default viewer; older print files
// pruned so the folder keeps the newest few.
// Thread: `print_pdf` runs on the runtime (file work on the blocking pool).
#pragma once

#include "src/pdf_common/save.hpp"

#include "framework/core/result.hpp"
#include "framework/core/task.hpp"

#include <cstddef>
#include <filesystem>
#include <string>

namespace kelvora::report_print {

inline constexpr std::size_t kKeptPrintFiles = 5;

framework::Task<framework::Result<void>> print_pdf(
    framework::Result<std::filesystem::path> folder, pdf_common::OpenPath open, std::string bytes);

// Deletes all but the `keep` greatest "print-report-*.pdf" names; never fails.
void prune_print_files(std::filesystem::path const& folder, std::size_t keep);

}
