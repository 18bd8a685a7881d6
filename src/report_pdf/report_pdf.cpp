/*
 * Draws a report into PDF bytes and offers that to the save and print commands. Everything goes
 * through render_report_pdf, which validates, loads the font and decodes the pictures before it
 * creates a writer, so a bad report fails before any drawing. On a page, later items cover earlier
 * ones. The coroutines own their report by value, because the caller's copy may be gone by the
 * time the render runs.
 */
#include "src/report_pdf/report_pdf.hpp"

#include "src/pdf_common/document.hpp"
#include "src/pdf_common/pdf_writer.hpp"
#include "src/report_print/report_print.hpp"

#include "framework/core/log.hpp"

#include <fmt/format.h>

namespace kelvora::report_pdf {

namespace {

    using pdf_common::to_pt;

    constexpr char kLogTarget[] = "kelvora_hub_lib::report_pdf";
    constexpr char kNotRendered[] = "The report PDF could not be rendered: {}";

    // The second entry is the file name offered when the suggested one cannot be used, such as
    // "x.txt". In the last text the path comes first, then the error.
    pdf_common::SaveTexts const kSaveTexts {
        kLogTarget,
        "print-report.pdf",
        kNotRendered,
        "The report PDF could not be saved: {}",
        "PDF протокола печати: {}",
        "PDF протокола сохранён в {}, но не открылся: {}",
    };

    void place_image(cairo_t* page, cairo_surface_t* image, ImagePlacement const& placed)
    {
        double width = cairo_image_surface_get_width(image);
        double height = cairo_image_surface_get_height(image);
        cairo_save(page);
        cairo_translate(page, to_pt(placed.x), to_pt(placed.y));
        // Makes one unit equal one picture pixel. Width and height scale separately, so
        // proportions are not kept: 40×20 pixels placed on 50×10 mm give pixels of 1.25 by 0.5 mm.
        cairo_scale(page, to_pt(placed.w) / width, to_pt(placed.h) / height);
        cairo_set_source_surface(page, image, 0, 0);
        // The filter belongs to the source pattern, so it is set after the source; the restore
        // below drops both, along with the scale.
        cairo_pattern_set_filter(cairo_get_source(page), CAIRO_FILTER_GOOD);
        cairo_rectangle(page, 0, 0, width, height);
        cairo_fill(page);
        cairo_restore(page);
    }

    void draw_rule(cairo_t* page, ReportRule const& rule)
    {
        cairo_new_path(page);
        cairo_move_to(page, to_pt(rule.x1), to_pt(rule.y1));
        cairo_line_to(page, to_pt(rule.x2), to_pt(rule.y2));
        pdf_common::set_gray(page, rule.gray);
        cairo_set_line_width(page, to_pt(rule.width_mm));
        // Butt caps end the rule exactly at its two points. The thickness spreads evenly to both
        // sides: 2 mm at y 25 covers 24 to 26.
        cairo_set_line_cap(page, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(page, CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(page, 10);
        cairo_stroke(page);
    }

}

framework::Result<std::string> render_report_pdf(ReportDoc const& doc)
{
    TRY(validate(doc));
    auto font = pdf_common::ReportFont::load();
    if (!font)
        return std::unexpected("The report font could not be loaded");
    // Kept in the order of doc.images, so a placement's ref indexes both. Each picture is decoded
    // once however often it is placed, and one that no page places can still fail the render.
    std::vector<Image> images;
    for (auto const& image : doc.images)
        images.push_back(TRY(decode_image(image)));

    pdf_common::PdfWriter writer(to_pt(doc.page_width_mm), to_pt(doc.page_height_mm));
    auto* page = writer.page();
    for (auto const& content : doc.pages) {
        for (auto const& placed : content.images)
            place_image(page, images[placed.ref].get(), placed);
        for (auto const& rule : content.rules)
            draw_rule(page, rule);
        cairo_set_fill_rule(page, CAIRO_FILL_RULE_WINDING);
        for (auto const& text : content.texts) {
            pdf_common::set_gray(page, text.gray);
            // The size is already in points and is not converted.
            pdf_common::draw_text(page, *font, to_pt(text.x), to_pt(text.baseline), text.size_pt, text.text);
        }
        // Runs for a page without items too, so blank pages are kept.
        writer.finish_page();
    }
    auto bytes = writer.finish();
    if (!bytes)
        return std::unexpected(fmt::format("The report PDF could not be written: {}", bytes.error()));
    return bytes;
}

framework::Task<framework::Result<std::string>> render_in_background(ReportDoc doc)
{
    auto render = [doc = std::move(doc)] { return render_report_pdf(doc); };
    co_return co_await pdf_common::render_on_pool(std::move(render), kNotRendered);
}

framework::Task<framework::Result<std::optional<std::string>>> save_print_report(
    file_download::SaveDialog& dialog, pdf_common::OpenPath open, ReportDoc doc, std::string suggested_name)
{
    auto render = [doc = std::move(doc)] { return render_report_pdf(doc); };
    co_return co_await pdf_common::save_document(
        dialog, std::move(open), std::move(render), std::move(suggested_name), kSaveTexts);
}

framework::Task<framework::Result<void>> print_print_report(
    framework::Result<std::filesystem::path> cache_folder, pdf_common::OpenPath open, ReportDoc doc)
{
    // A failed render skips print_pdf, so nothing is written to the cache folder.
    auto bytes = co_await render_in_background(std::move(doc));
    framework::Result<void> printed;
    if (bytes)
        printed
            = co_await report_print::print_pdf(std::move(cache_folder), std::move(open), std::move(*bytes));
    else
        printed = std::unexpected(std::move(bytes.error()));
    // Covers render and print failures alike; the error is logged here and still returned.
    if (!printed)
        framework::log::record(
            framework::log::Level::Warn, kLogTarget, "Печать протокола: {}", printed.error());
    co_return printed;
}

}
