// Document rendering: a one-page A4 report with two 2-megapixel pictures
// (a JPEG and a PNG of photo-like content) and texts and rules, and a sheet
// of 24 spool labels (a QR-like module grid drawn as row runs, four text
// lines each). The floor is copying the same picture bytes without cairo.
#include <label_pdf/label_pdf.hpp>
#include <report_pdf/report_pdf.hpp>

#include "pdf_tools.hpp"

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
constexpr int kRounds = 10;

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
            auto* p = pixels + y * stride + x * 4;
            p[0] = v, p[1] = static_cast<unsigned char>(255 - v), p[2] = v, p[3] = 255;
        }
    cairo_surface_mark_dirty(surface);
    return testing::png_of(surface);
}

report_pdf::ReportDoc report(std::string const& jpeg, std::string const& png)
{
    report_pdf::ReportDoc doc;
    doc.page_width_mm = 210;
    doc.page_height_mm = 297;
    doc.images = { { report_pdf::ImageFormat::Jpeg, testing::base64(jpeg) }, { report_pdf::ImageFormat::Png, testing::base64(png) } };
    report_pdf::ReportPage page;
    page.images = { { 15, 40, 85, 66 }, { 110, 40, 85, 66, 1 } };
    for (int i = 0; i < 60; ++i) {
        page.texts.push_back({ 15, 120 + i * 2.8f, 8, fmt::format("Строка {:02} · layer {:4} · 215 °C · 0.20 mm · PLA Basic", i, i * 7), 0.1f });
        page.rules.push_back({ 15, 121 + i * 2.8f, 195, 121 + i * 2.8f, 0.1f, 0.8f });
    }
    doc.pages.push_back(std::move(page));
    return doc;
}

label_pdf::LabelSheetDoc labels()
{
    std::mt19937 random(24);
    label_pdf::LabelSheetDoc doc;
    doc.page_width_mm = 210;
    doc.page_height_mm = 297;
    label_pdf::LabelPage page;
    float const module = 0.7f;
    for (int label = 0; label < 24; ++label) {
        float x0 = 8 + (label % 3) * 66.0f;
        float y0 = 10 + (label / 3) * 35.0f;
        for (int row = 0; row < 33; ++row) {
            for (int col = 0; col < 33;) {
                if (random() % 2 == 0) {
                    ++col;
                    continue;
                }
                int start = col;
                while (col < 33 && random() % 3 != 0)
                    ++col;
                col = std::max(col, start + 1);
                page.rects.push_back({ x0 + start * module, y0 + row * module, (col - start) * module, module });
            }
        }
        for (int line = 0; line < 4; ++line)
            page.texts.push_back({ x0 + 26, y0 + 4 + line * 5.0f, 7, fmt::format("PLA · 7K3M-QX{:02} · 1 kg · строка {}", label, line) });
    }
    doc.pages.push_back(std::move(page));
    return doc;
}

template<typename Work>
double mean_ms(Work work)
{
    auto started = Clock::now();
    for (int i = 0; i < kRounds; ++i)
        work();
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count() / kRounds;
}

}

int main()
{
    auto jpeg = testing::jpeg_of(kWidth, kHeight, photo);
    auto png = photo_png();
    auto doc = report(jpeg, png);
    auto sheet = labels();

    std::size_t report_bytes = 0;
    double report_ms = mean_ms([&] { report_bytes = report_pdf::render_report_pdf(doc).value().size(); });
    std::size_t sheet_bytes = 0;
    double sheet_ms = mean_ms([&] { sheet_bytes = label_pdf::render_label_pdf(sheet).value().size(); });
    std::string copy;
    double floor_ms = mean_ms([&] {
        copy.assign(jpeg);
        copy.append(png);
        asm volatile("" : : "r"(copy.data()) : "memory");
    });

    fmt::print("documents: report, one A4 page with two 2-megapixel pictures ({} KiB JPEG, {} KiB PNG): {:.1f} ms, {} KiB PDF\n", jpeg.size() / 1024,
        png.size() / 1024, report_ms, report_bytes / 1024);
    fmt::print("documents: label sheet, 24 labels ({} rectangles, {} texts): {:.1f} ms, {} KiB PDF\n", sheet.pages[0].rects.size(),
        sheet.pages[0].texts.size(), sheet_ms, sheet_bytes / 1024);
    fmt::print("documents: floor, copying the same picture bytes without cairo: {:.3f} ms\n", floor_ms);
}
