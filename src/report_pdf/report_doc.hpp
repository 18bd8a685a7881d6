// The print-job report as the interface composes it: millimetre pages of
// texts, rules and placed pictures, with the checks and limits applied
// before anything is drawn, and the decoding of one embedded picture.
// Thread: any.
#pragma once

#include "framework/core/json.hpp"
#include "framework/core/result.hpp"

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvora::report_pdf {

struct ReportText {
    float x {};
    float baseline {};
    float size_pt {};
    std::string text;
    float gray {};
};

struct ReportRule {
    float x1 {};
    float y1 {};
    float x2 {};
    float y2 {};
    float width_mm {};
    float gray {};
};

struct ImagePlacement {
    float x {};
    float y {};
    float w {};
    float h {};
    std::uint64_t ref {};
};

struct ReportPage {
    std::vector<ReportText> texts;
    std::vector<ReportRule> rules;
    std::vector<ImagePlacement> images;
};

enum class ImageFormat { Png, Jpeg };

struct ReportImage {
    ImageFormat format { ImageFormat::Png };
    std::string base64;
};

struct ReportDoc {
    float page_width_mm {};
    float page_height_mm {};
    std::vector<ReportPage> pages;
    std::vector<ReportImage> images;

    static framework::Result<ReportDoc> from_json(framework::Json const& value);
};

// Nothing when the report may be drawn, else the first failed check's message.
framework::Result<void> validate(ReportDoc const& doc);

struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Image = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

// The picture as a surface the writer can place (marked for smooth scaling).
framework::Result<Image> decode_image(ReportImage const& image);

}
