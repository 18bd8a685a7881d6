/*
 * Turns a label sheet described in millimetres into PDF bytes and hands them to the common save
 * flow. The JSON readers check structure and types; the limits on size, count and position are
 * applied by validate, which rendering calls first, so a sheet built in code meets the same rules
 * as one from JSON. Drawing then goes page by page on one writer, rectangles before text. Saving
 * wraps the renderer in a closure, so the save flow decides when it runs.
 */
#include "src/label_pdf/label_pdf.hpp"

#include "src/pdf_common/document.hpp"
#include "src/pdf_common/pdf_writer.hpp"

#include <fmt/format.h>

#include <cmath>

namespace kelvora::label_pdf {

namespace {

    using framework::Json;
    using pdf_common::DocFields;
    using pdf_common::to_pt;

    // The second entry is the file name offered when the suggested one is just ".pdf".
    pdf_common::SaveTexts const kSaveTexts {
        "kelvora_hub_lib::label_pdf",
        "spool-labels.pdf",
        "The label PDF could not be rendered: {}",
        "The label PDF could not be saved: {}",
        "PDF этикеток: {}",
        "PDF этикеток сохранён в {}, но не открылся: {}",
    };

    framework::Result<MmRect> read_rect(Json const& value)
    {
        // The order of the names matters: a value may also come as a plain array, which is read by
        // position. [1, 1, 2, 2] gives w = 2 from the third place.
        auto fields = TRY(DocFields::open(value, "MmRect", { "x", "y", "w", "h" }));
        return MmRect { TRY(fields.number("x")), TRY(fields.number("y")), TRY(fields.number("w")),
            TRY(fields.number("h")) };
    }

    framework::Result<MmText> read_text(Json const& value)
    {
        auto fields = TRY(DocFields::open(value, "MmText", { "x", "baseline", "sizePt", "text" }));
        return MmText { TRY(fields.number("x")), TRY(fields.number("baseline")), TRY(fields.number("sizePt")),
            TRY(fields.text("text")) };
    }

    // The braces evaluate left to right, so a page with faults in both lists reports the one in
    // its rectangles.
    framework::Result<LabelPage> read_page(Json const& value)
    {
        auto fields = TRY(DocFields::open(value, "LabelPage", { "rects", "texts" }));
        return LabelPage { TRY(fields.list("rects", read_rect)), TRY(fields.list("texts", read_text)) };
    }

    // Stops at the first broken rule, in the order sheet size, page count, then each page's
    // counts, shapes and texts. Later steps rely on this: the sizes are finite and positive before
    // any conversion to points.
    framework::Result<void> validate(LabelSheetDoc const& doc)
    {
        float const w = doc.page_width_mm;
        float const h = doc.page_height_mm;
        if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0 && w <= 1000) || !(h > 0 && h <= 1000))
            return std::unexpected("The label sheet has an invalid page size");
        if (doc.pages.empty() || doc.pages.size() > 20)
            return std::unexpected(
                fmt::format("A label sheet has 1 to {} pages, got {}", 20, doc.pages.size()));
        // Pages are counted from 1 in the messages.
        std::size_t p = 0;
        for (auto const& page : doc.pages) {
            ++p;
            // The counts are checked before the loops, which bounds the work done per page.
            if (page.rects.size() > 40000 || page.texts.size() > 1000)
                return std::unexpected(fmt::format("Label page {} carries too many items", p));
            if (page.rects.empty() && page.texts.empty())
                return std::unexpected(fmt::format("Label page {} has neither shapes nor text", p));
            for (auto const& rect : page.rects) {
                // The right and bottom edges have half a millimetre of slack for rounding in the
                // layout: on a 210 mm page, x = 200 with w = 10.5 ends at 210.5 and passes. The
                // left and top edges have none, so x = -0.01 is refused.
                bool ok = std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.w)
                    && std::isfinite(rect.h) && rect.w > 0 && rect.h > 0 && rect.x >= 0 && rect.y >= 0
                    && rect.x + rect.w <= w + 0.5f && rect.y + rect.h <= h + 0.5f;
                if (!ok)
                    return std::unexpected(fmt::format("Label page {} has a shape outside the page", p));
            }
            for (auto const& text : page.texts) {
                // A text is placed by its start point and baseline, and these must lie on the
                // page, without the slack that shapes get. The limits of 1 and 72 points and 120
                // characters are themselves allowed.
                bool ok = std::isfinite(text.x) && std::isfinite(text.baseline) && std::isfinite(text.size_pt)
                    && text.x >= 0 && text.x <= w && text.baseline >= 0 && text.baseline <= h
                    && text.size_pt >= 1 && text.size_pt <= 72 && pdf_common::scalar_count(text.text) <= 120;
                if (!ok)
                    return std::unexpected(
                        fmt::format("Label page {} has a text line that cannot be drawn", p));
            }
        }
        return {};
    }

}

framework::Result<LabelSheetDoc> LabelSheetDoc::from_json(Json const& value)
{
    auto fields = TRY(DocFields::open(value, "LabelSheetDoc", { "pageWidthMm", "pageHeightMm", "pages" }));
    return LabelSheetDoc { TRY(fields.number("pageWidthMm")), TRY(fields.number("pageHeightMm")),
        TRY(fields.list("pages", read_page)) };
}

framework::Result<std::string> render_label_pdf(LabelSheetDoc const& doc)
{
    TRY(validate(doc));
    // Loaded for sheets without text too, so a missing font fails them all alike.
    auto font = pdf_common::ReportFont::load();
    if (!font)
        return std::unexpected("The label font could not be loaded");
    // One page size serves the whole sheet. The drawing context is fetched once and stays in use
    // across finish_page calls.
    pdf_common::PdfWriter writer(to_pt(doc.page_width_mm), to_pt(doc.page_height_mm));
    auto* page = writer.page();
    for (auto const& content : doc.pages) {
        pdf_common::set_gray(page, 0);
        // Under the winding rule, rectangles drawn in the same direction add up where they
        // overlap. The even-odd rule would leave a white hole there.
        cairo_set_fill_rule(page, CAIRO_FILL_RULE_WINDING);
        // Every rectangle of the page in one path, filled once: overlaps merge.
        cairo_new_path(page);
        for (auto const& rect : content.rects)
            cairo_rectangle(page, to_pt(rect.x), to_pt(rect.y), to_pt(rect.w), to_pt(rect.h));
        if (!content.rects.empty())
            cairo_fill(page);
        // Text comes after the fill, so it lies over the shapes. Positions are converted from
        // millimetres; the size is already in points.
        for (auto const& text : content.texts)
            pdf_common::draw_text(page, *font, to_pt(text.x), to_pt(text.baseline), text.size_pt, text.text);
        writer.finish_page();
    }
    auto bytes = writer.finish();
    if (!bytes)
        return std::unexpected(fmt::format("The label PDF could not be written: {}", bytes.error()));
    return bytes;
}

framework::Task<framework::Result<std::optional<std::string>>> save_label_sheet(
    file_download::SaveDialog& dialog, pdf_common::OpenPath open, LabelSheetDoc doc,
    std::string suggested_name)
{
    // The closure owns the sheet, so rendering does not depend on the caller's copy. The dialog is
    // held by reference and must outlive the task.
    auto render = [doc = std::move(doc)] { return render_label_pdf(doc); };
    co_return co_await pdf_common::save_document(
        dialog, std::move(open), std::move(render), std::move(suggested_name), kSaveTexts);
}

}
