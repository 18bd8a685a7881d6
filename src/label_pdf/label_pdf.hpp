// Spool-label sheets as PDF: pages of black rectangles (QR modules), all of
// a page filled as one path, and lines of text over them.
// Threads: rendering on the blocking pool; the command on the runtime.
#pragma once

#include "src/pdf_common/save.hpp"

#include "framework/core/json.hpp"
#include "framework/core/result.hpp"
#include "framework/core/task.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kelvora::label_pdf {

struct MmRect {
    float x {};
    float y {};
    float w {};
    float h {};
};

struct MmText {
    float x {};
    float baseline {};
    float size_pt {};
    std::string text;
};

struct LabelPage {
    std::vector<MmRect> rects;
    std::vector<MmText> texts;
};

struct LabelSheetDoc {
    float page_width_mm {};
    float page_height_mm {};
    std::vector<LabelPage> pages;

    static framework::Result<LabelSheetDoc> from_json(framework::Json const& value);
};

// Checks the sheet, then draws it; pure: no files, no logging.
framework::Result<std::string> render_label_pdf(LabelSheetDoc const& doc);

framework::Task<framework::Result<std::optional<std::string>>> save_label_sheet(
    file_download::SaveDialog& dialog, pdf_common::OpenPath open, LabelSheetDoc doc,
    std::string suggested_name);

}
