// Document rendering: a one-page A4 report with two 2-megapixel pictures
// (a JPEG and a PNG of photo-like content) and texts and rules, and a sheet
// of 24 spool labels (a QR-like module grid drawn as row runs, four text
// lines each). The reference of each is a plain cairo PDF document of the
// same pictures, shapes and text in the same font, drawn straight from the
// source bytes, its rounds interleaved with the renderer's.
#include "src/label_pdf/label_pdf.hpp"
#include "src/pdf_common/document.hpp"
#include "src/pdf_common/pdf_writer.hpp"
#include "src/report_pdf/picture.hpp"
#include "src/report_pdf/report_pdf.hpp"

#include "src/report_pdf/tests/pdf_tools.hpp"

#include <cairo-pdf.h>
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;
using namespace kelvora;

constexpr int kWidth = 1600;
constexpr int kHeight = 1250; // 2,000,000 pixels
// interleaved() divides each measured time by this, so its sums are already means.
constexpr int kRounds = 10;

// Two smooth waves plus a repeatable grain of 0 to 22. The waves stay within 28 to 228, so the sum
// reaches at most 250 and the clamp doesn't flatten anything. At (1, 0): 128 + 0.78 + 0.12 + 7 =
// 135.9, stored as 135.
unsigned char photo(int x, int y)
{
    double v = 128 + 60 * std::sin(x * 0.013) * std::cos(y * 0.017) + 40 * std::sin((x + y) * 0.003);
    return static_cast<unsigned char>(std::clamp(v + ((x * 7919 + y * 104729) % 23), 0.0, 255.0));
}

std::string photo_png()
{
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    auto* pixels = cairo_image_surface_get_data(surface);
    auto stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            auto v = photo(x, y);
            // Rows are stepped by cairo's stride in bytes, which may exceed 4 * kWidth. On a
            // little-endian machine the four bytes are blue, green, red and an unused one; green
            // is inverted so that the picture isn't plain gray.
            auto* p = pixels + y * stride + x * 4;
            p[0] = v, p[1] = static_cast<unsigned char>(255 - v), p[2] = v, p[3] = 255;
        }
    // cairo must be told about pixels written behind its back before the surface is used again.
    cairo_surface_mark_dirty(surface);
    return testing::png_of(surface);
}

report_pdf::ReportDoc report(std::string const& jpeg, std::string const& png)
{
    report_pdf::ReportDoc doc;
    doc.page_width_mm = 210;
    doc.page_height_mm = 297;
    doc.images = { { report_pdf::ImageFormat::Jpeg, testing::base64(jpeg) },
        { report_pdf::ImageFormat::Png, testing::base64(png) } };
    report_pdf::ReportPage page;
    // 85 by 66 mm nearly keeps the 1600:1250 shape. The trailing 1 selects the second image, the
    // PNG; the first placement leaves the index at its default.
    page.images = { { 15, 40, 85, 66 }, { 110, 40, 85, 66, 1 } };
    // Rows are 2.8 mm apart with a rule 1 mm below each baseline. The last row, i = 59, has its
    // baseline at 285.2 mm and its rule at 286.2, still on the 297 mm page.
    for (int i = 0; i < 60; ++i) {
        page.texts.push_back({ 15, 120 + i * 2.8f, 8,
            fmt::format("Строка {:02} · layer {:4} · 215 °C · 0.20 mm · PLA Basic", i, i * 7), 0.1f });
        page.rules.push_back({ 15, 121 + i * 2.8f, 195, 121 + i * 2.8f, 0.1f, 0.8f });
    }
    doc.pages.push_back(std::move(page));
    return doc;
}

label_pdf::LabelSheetDoc labels()
{
    // The fixed seed gives the same rectangles in every run, so results stay comparable.
    std::mt19937 random(24);
    label_pdf::LabelSheetDoc doc;
    doc.page_width_mm = 210;
    doc.page_height_mm = 297;
    label_pdf::LabelPage page;
    float const module = 0.7f;
    for (int label = 0; label < 24; ++label) {
        // Three columns by eight rows: label 7 is in column 1, row 2, at x0 = 74 and y0 = 80.
        float x0 = 8 + (label % 3) * 66.0f;
        float y0 = 10 + (label / 3) * 35.0f;
        for (int row = 0; row < 33; ++row) {
            // No increment here: each pass advances col itself, by one for a blank module or past
            // a whole run.
            for (int col = 0; col < 33;) {
                if (random() % 2 == 0) {
                    ++col;
                    continue;
                }
                int start = col;
                while (col < 33 && random() % 3 != 0)
                    ++col;
                // The run's loop may stop before its first step. With start = 30 and col still 30,
                // this makes a run of one module, which avoids an empty rectangle and guarantees
                // progress.
                col = std::max(col, start + 1);
                // A run over columns 5 to 7 becomes one rectangle 3.5 mm from x0 and 2.1 mm wide,
                // not three squares.
                page.rects.push_back(
                    { x0 + start * module, y0 + row * module, (col - start) * module, module });
            }
        }
        // The grid is 33 * 0.7 = 23.1 mm wide, so text starting at 26 mm clears it.
        for (int line = 0; line < 4; ++line)
            page.texts.push_back({ x0 + 26, y0 + 4 + line * 5.0f, 7,
                fmt::format("PLA · 7K3M-QX{:02} · 1 kg · строка {}", label, line) });
    }
    doc.pages.push_back(std::move(page));
    return doc;
}

using pdf_common::to_pt;

// A plain cairo PDF of A4 pages in memory: `draw` paints each page; the file's size.
template <typename Draw> std::size_t plain_pdf(Draw draw)
{
    // Declared before the surface because cairo writes into it through the closure until the
    // surface is finished.
    std::string bytes;
    auto append = [](void* closure, unsigned char const* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<char const*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    auto* surface = cairo_pdf_surface_create_for_stream(append, &bytes, to_pt(210), to_pt(297));
    auto* page = cairo_create(surface);
    // Loaded on every call, so font loading counts towards the reference's time.
    auto font = pdf_common::ReportFont::load();
    cairo_set_font_face(page, font.value().face());
    draw(page);
    cairo_show_page(page);
    // The context holds a reference to the surface, so both must be released before the document
    // is finished and its last bytes arrive. Reading the size any earlier would give too small a
    // number.
    cairo_destroy(page);
    cairo_surface_destroy(surface);
    return bytes.size();
}

std::size_t plain_report(
    report_pdf::ReportPage const& content, std::string const& jpeg, std::string const& png)
{
    return plain_pdf([&](cairo_t* page) {
        // Decoded inside the drawing, so each timed round pays for it. The order must match
        // doc.images, because placed.ref indexes this array.
        report_pdf::Image const pictures[]
            = { report_pdf::decode_jpeg(jpeg).value(), report_pdf::decode_png(png).value() };
        for (auto const& placed : content.images) {
            auto* picture = pictures[placed.ref].get();
            // Keeps one picture's translation and scale from affecting the next picture, the rules
            // and the texts.
            cairo_save(page);
            cairo_translate(page, to_pt(placed.x), to_pt(placed.y));
            // Maps pixels to points: 85 mm is about 240.9 pt, so a 1600-pixel width gives roughly
            // 0.15 pt per pixel.
            cairo_scale(page, to_pt(placed.w) / cairo_image_surface_get_width(picture),
                to_pt(placed.h) / cairo_image_surface_get_height(picture));
            cairo_set_source_surface(page, picture, 0, 0);
            cairo_paint(page);
            cairo_restore(page);
        }
        for (auto const& rule : content.rules) {
            cairo_set_source_rgb(page, rule.gray, rule.gray, rule.gray);
            cairo_set_line_width(page, to_pt(rule.width_mm));
            cairo_move_to(page, to_pt(rule.x1), to_pt(rule.y1));
            cairo_line_to(page, to_pt(rule.x2), to_pt(rule.y2));
            cairo_stroke(page);
        }
        for (auto const& text : content.texts) {
            cairo_set_source_rgb(page, text.gray, text.gray, text.gray);
            cairo_set_font_size(page, text.size_pt);
            cairo_move_to(page, to_pt(text.x), to_pt(text.baseline));
            cairo_show_text(page, text.text.c_str());
        }
    });
}

std::size_t plain_labels(label_pdf::LabelPage const& content)
{
    return plain_pdf([&](cairo_t* page) {
        // All rectangles join one path that is filled once; the fill also clears the path before
        // the text. No colour is set, so cairo's default opaque black applies.
        for (auto const& rect : content.rects)
            cairo_rectangle(page, to_pt(rect.x), to_pt(rect.y), to_pt(rect.w), to_pt(rect.h));
        cairo_fill(page);
        for (auto const& text : content.texts) {
            cairo_set_font_size(page, text.size_pt);
            cairo_move_to(page, to_pt(text.x), to_pt(text.baseline));
            cairo_show_text(page, text.text.c_str());
        }
    });
}

// Mean milliseconds of a call and of its reference, their rounds taken in turn.
struct Pair {
    double subject_ms { 0 };
    double reference_ms { 0 };
};

// Alternating the two within each round spreads slow changes in machine speed or load over both,
// which running one whole series after the other would not.
template <typename Subject, typename Reference> Pair interleaved(Subject subject, Reference reference)
{
    Pair pair;
    auto time = [](auto& work) {
        auto started = Clock::now();
        work();
        // Ten rounds of 50 ms each add 5 ms, giving a mean of 50.
        return std::chrono::duration<double, std::milli>(Clock::now() - started).count() / kRounds;
    };
    for (int i = 0; i < kRounds; ++i) {
        pair.subject_ms += time(subject);
        pair.reference_ms += time(reference);
    }
    return pair;
}

}

int main()
{
    // Pictures and documents are prepared once, outside the timed calls.
    auto jpeg = testing::jpeg_of(kWidth, kHeight, photo);
    auto png = photo_png();
    auto doc = report(jpeg, png);
    auto sheet = labels();

    std::size_t report_bytes = 0, plain_report_bytes = 0;
    // Each lambda overwrites its byte count, so the last round's size is printed. The reference
    // draws only page 0, which is enough because report() and labels() make one page each.
    auto reports = interleaved([&] { report_bytes = report_pdf::render_report_pdf(doc).value().size(); },
        [&] { plain_report_bytes = plain_report(doc.pages[0], jpeg, png); });
    std::size_t sheet_bytes = 0, plain_sheet_bytes = 0;
    auto sheets = interleaved([&] { sheet_bytes = label_pdf::render_label_pdf(sheet).value().size(); },
        [&] { plain_sheet_bytes = plain_labels(sheet.pages[0]); });

    // A ratio above 1 means the renderer took longer than plain cairo. KiB figures are integer
    // divisions, rounded down.
    fmt::print("documents: report, one A4 page with two 2-megapixel pictures ({} KiB JPEG, {} KiB PNG) and "
               "{} text lines: {:.1f} ms, {} KiB PDF; "
               "reference plain cairo document of the same pictures and text: {:.1f} ms, {} KiB PDF; ratio "
               "{:.2f} ({} interleaved rounds)\n",
        jpeg.size() / 1024, png.size() / 1024, doc.pages[0].texts.size(), reports.subject_ms,
        report_bytes / 1024, reports.reference_ms, plain_report_bytes / 1024,
        reports.subject_ms / reports.reference_ms, kRounds);
    fmt::print("documents: label sheet, 24 labels ({} rectangles, {} texts): {:.1f} ms, {} KiB PDF; "
               "reference plain cairo document of the same shapes and text: {:.1f} ms, {} KiB PDF; ratio "
               "{:.2f} ({} interleaved rounds)\n",
        sheet.pages[0].rects.size(), sheet.pages[0].texts.size(), sheets.subject_ms, sheet_bytes / 1024,
        sheets.reference_ms, plain_sheet_bytes / 1024, sheets.subject_ms / sheets.reference_ms, kRounds);
}
