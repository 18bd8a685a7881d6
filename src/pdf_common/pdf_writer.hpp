// The PDF writer of reports and label sheets: a cairo PDF surface that
// writes into memory, pages of one size in points with the origin at the top
// left, and the report font loaded from the program's bytes through FreeType.
// Thread: one writer per thread; the font bytes are shared read-only.
#pragma once

#include "framework/core/result.hpp"

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>

namespace kelvora::pdf_common {

// The report font as a cairo font face; none when the bytes are not a usable font.
class ReportFont {
public:
    static std::optional<ReportFont> load();
    cairo_font_face_t* face() const { return m_face.get(); }

private:
    struct Destroy {
        void operator()(cairo_font_face_t* face) const { cairo_font_face_destroy(face); }
    };
    explicit ReportFont(cairo_font_face_t* face)
        : m_face(face)
    {
    }
    std::unique_ptr<cairo_font_face_t, Destroy> m_face;
};

class PdfWriter {
public:
    PdfWriter(float width_pt, float height_pt);
    PdfWriter(PdfWriter const&) = delete;
    PdfWriter& operator=(PdfWriter const&) = delete;
    ~PdfWriter();

    // The drawing context of the current page.
    cairo_t* page() const { return m_context; }
    // Ends the current page; the next drawing starts a new one.
    void finish_page();
    // The file bytes, or the writer's error text.
    framework::Result<std::string> finish();

private:
    std::string m_bytes;
    cairo_surface_t* m_surface;
    cairo_t* m_context;
};

// Sets a one-component gray source from a record gray level.
void set_gray(cairo_t* context, float gray);

// Draws one line of text with its baseline's left end at (x, y) points.
void draw_text(
    cairo_t* context, ReportFont const& font, float x, float y, float size_pt, std::string const& text);

}
