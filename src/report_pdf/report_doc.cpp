/*
 * Reads a report from JSON, checks it against the drawing limits and decodes its embedded
 * pictures. from_json settles form alone: fields present, of the right kind, known format names.
 * Ranges and counts wait for validate, which must pass before a placement's ref is used as an
 * index. validate sees a picture merely as base64 text, so decode_image applies the byte and pixel
 * limits itself, each before the costlier step that follows it.
 */
#include "src/report_pdf/report_doc.hpp"

#include "libs/common/text/base64.hpp"
#include "src/pdf_common/document.hpp"
#include "src/report_pdf/picture.hpp"

#include <fmt/format.h>

#include <cmath>

namespace kelvora::report_pdf {

namespace {

    using framework::Json;
    using pdf_common::DocFields;

    constexpr std::size_t kMaxPages = 10;
    constexpr std::size_t kMaxImages = 4;
    // The padded base64 length of kMaxImageBytes: 8388608 bytes make 2796203 groups of three, the
    // last one partly filled, and each group takes four characters.
    constexpr std::size_t kMaxBase64 = 11184812;
    constexpr std::size_t kMaxImageBytes = 8388608;
    // At four bytes per pixel, a surface of this size takes 64 MB.
    constexpr std::uint64_t kMaxPixels = 16000000;

    framework::Result<ReportText> read_text(Json const& value)
    {
        // The order of the names matters: a record may also come as an array, whose values are
        // matched to them by position, as in [1,2,10,"a",0.5].
        auto fields
            = TRY(DocFields::open(value, "ReportText", { "x", "baseline", "sizePt", "text", "gray" }));
        return ReportText { TRY(fields.number("x")), TRY(fields.number("baseline")),
            TRY(fields.number("sizePt")), TRY(fields.text("text")), TRY(fields.number("gray")) };
    }

    framework::Result<ReportRule> read_rule(Json const& value)
    {
        auto fields
            = TRY(DocFields::open(value, "ReportRule", { "x1", "y1", "x2", "y2", "widthMm", "gray" }));
        return ReportRule { TRY(fields.number("x1")), TRY(fields.number("y1")), TRY(fields.number("x2")),
            TRY(fields.number("y2")), TRY(fields.number("widthMm")), TRY(fields.number("gray")) };
    }

    framework::Result<ImagePlacement> read_placement(Json const& value)
    {
        // ref has to be written as a whole number, so 1.0 and -1 are refused here. Whether such a
        // picture exists is checked in validate.
        auto fields = TRY(DocFields::open(value, "ImagePlacement", { "x", "y", "w", "h", "ref" }));
        return ImagePlacement { TRY(fields.number("x")), TRY(fields.number("y")), TRY(fields.number("w")),
            TRY(fields.number("h")), TRY(fields.index("ref")) };
    }

    framework::Result<ReportPage> read_page(Json const& value)
    {
        auto fields = TRY(DocFields::open(value, "ReportPage", { "texts", "rules", "images" }));
        return ReportPage { TRY(fields.list("texts", read_text)), TRY(fields.list("rules", read_rule)),
            TRY(fields.list("images", read_placement)) };
    }

    // "png" or "jpeg"; an object whose one key is such a name with a null value too.
    framework::Result<ImageFormat> read_format(Json const& value)
    {
        // Stays empty for any other shape, which then ends in the error below. The size test comes
        // before begin() is read, so an empty object is never dereferenced.
        std::string name;
        if (value.is_string())
            name = value.get<std::string>();
        else if (value.is_object() && value.size() == 1 && value.begin().value().is_null())
            name = value.begin().key();
        if (name == "png")
            return ImageFormat::Png;
        if (name == "jpeg")
            return ImageFormat::Jpeg;
        return std::unexpected("unknown variant, expected `png` or `jpeg` for `format` in ReportImage");
    }

    framework::Result<ReportImage> read_image(Json const& value)
    {
        auto fields = TRY(DocFields::open(value, "ReportImage", { "format", "base64" }));
        return ReportImage { TRY(read_format(*TRY(fields.value("format")))), TRY(fields.text("base64")) };
    }

    // False for NaN, since both comparisons fail; the gray of a rule relies on this and has no
    // finite test of its own.
    bool within(float value, float low, float high) { return value >= low && value <= high; }

    bool gray_ok(float gray) { return within(gray, 0, 1); }

}

framework::Result<ReportDoc> ReportDoc::from_json(Json const& value)
{
    auto fields
        = TRY(DocFields::open(value, "ReportDoc", { "pageWidthMm", "pageHeightMm", "pages", "images" }));
    return ReportDoc { TRY(fields.number("pageWidthMm")), TRY(fields.number("pageHeightMm")),
        TRY(fields.list("pages", read_page)), TRY(fields.list("images", read_image)) };
}

framework::Result<void> validate(ReportDoc const& doc)
{
    float const w = doc.page_width_mm;
    float const h = doc.page_height_mm;
    // Comes first because the width and height are the bounds for all the coordinates below.
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0 && w <= 1000) || !(h > 0 && h <= 1000))
        return std::unexpected("The report has an invalid page size");
    if (doc.pages.empty() || doc.pages.size() > kMaxPages)
        return std::unexpected(
            fmt::format("A report has 1 to {} pages, got {}", kMaxPages, doc.pages.size()));
    if (doc.images.size() > kMaxImages)
        return std::unexpected(fmt::format("A report carries at most {} images", kMaxImages));
    // Measured on the text, so an oversized picture is refused before anything is decoded.
    for (auto const& image : doc.images)
        if (image.base64.size() > kMaxBase64)
            return std::unexpected("A report image is too large");
    // Counts from 1, as the messages name pages.
    std::size_t p = 0;
    for (auto const& page : doc.pages) {
        ++p;
        if (page.texts.size() > 600 || page.rules.size() > 200 || page.images.size() > 4)
            return std::unexpected(fmt::format("Report page {} carries too many items", p));
        for (auto const& text : page.texts) {
            // Just the starting point is held to the page; the line may run past the right edge.
            // Length is counted in characters, not bytes, so 200 Cyrillic letters pass although
            // they take 400 bytes.
            bool ok = std::isfinite(text.x) && std::isfinite(text.baseline) && std::isfinite(text.size_pt)
                && within(text.x, 0, w) && within(text.baseline, 0, h) && within(text.size_pt, 4, 40)
                && std::isfinite(text.gray) && gray_ok(text.gray)
                && pdf_common::scalar_count(text.text) <= 200;
            if (!ok)
                return std::unexpected(fmt::format("Report page {} has a text line that cannot be drawn", p));
        }
        for (auto const& rule : page.rules) {
            // Ends may lie half a millimetre outside the page: on a 210 mm width, x runs from -0.5
            // to 210.5. Zero thickness is refused, 5 mm is allowed.
            bool ok = std::isfinite(rule.x1) && std::isfinite(rule.y1) && std::isfinite(rule.x2)
                && std::isfinite(rule.y2) && std::isfinite(rule.width_mm) && within(rule.x1, -0.5f, w + 0.5f)
                && within(rule.x2, -0.5f, w + 0.5f) && within(rule.y1, -0.5f, h + 0.5f)
                && within(rule.y2, -0.5f, h + 0.5f) && rule.width_mm > 0 && rule.width_mm <= 5
                && gray_ok(rule.gray);
            if (!ok)
                return std::unexpected(fmt::format("Report page {} has a rule that cannot be drawn", p));
        }
        for (auto const& placed : page.images) {
            // The far edges are checked as sums, so x 159.5 with w 51 just fits a 210 mm page. The
            // ref test is what lets the renderer index its pictures without one.
            bool ok = std::isfinite(placed.x) && std::isfinite(placed.y) && std::isfinite(placed.w)
                && std::isfinite(placed.h) && placed.w > 0 && placed.h > 0
                && within(placed.x, -0.5f, w + 0.5f) && within(placed.x + placed.w, -0.5f, w + 0.5f)
                && within(placed.y, -0.5f, h + 0.5f) && within(placed.y + placed.h, -0.5f, h + 0.5f)
                && placed.ref < doc.images.size();
            if (!ok)
                return std::unexpected(fmt::format("Report page {} has an image that cannot be placed", p));
        }
    }
    return {};
}

framework::Result<Image> decode_image(ReportImage const& image)
{
    auto bytes = text::decode_base64(image.base64, text::Base64::Standard);
    if (!bytes)
        return std::unexpected(fmt::format("A report image is not valid base64: {}", bytes.error()));
    // Not covered by the length check on the text: 11184812 characters without padding decode to
    // 8388609 bytes, one too many.
    if (bytes->size() > kMaxImageBytes)
        return std::unexpected("A report image is too large");
    auto size = read_image_size(*bytes);
    if (!size)
        return std::unexpected(fmt::format("A report image has an unreadable header: {}", size.error()));
    std::uint64_t pixels = 0;
    // The product is taken in 64 bits, where 32-bit sides cannot wrap to a small number. 4000×4000
    // is exactly the limit and passes; 4001×4000 is refused.
    if (__builtin_mul_overflow(std::uint64_t(size->width), std::uint64_t(size->height), &pixels)
        || pixels > kMaxPixels)
        return std::unexpected(
            fmt::format("A report image has too many pixels: {}×{}", size->width, size->height));
    // The declared format picks the decoder, whatever the header said. A PNG labelled jpeg, or a
    // GIF under either name, gets past the size check and fails here.
    auto decoded = image.format == ImageFormat::Jpeg ? decode_jpeg(*bytes) : decode_png(*bytes);
    if (!decoded)
        return std::unexpected(fmt::format("A report image could not be decoded: {}", decoded.error()));
    return decoded;
}

}
