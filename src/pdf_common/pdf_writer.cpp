/*
 * Draws PDF pages with cairo into a string in memory, using a font that FreeType reads from
 * memory. Callers draw on the writer's context, end each page and call finish once for the bytes.
 * Drawing calls report nothing themselves: cairo keeps the first error in the context, and finish
 * returns it.
 */
#include "src/pdf_common/pdf_writer.hpp"

#include "src/pdf_common/document.hpp"
#include "src/pdf_common/report_font.hpp"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace kelvora::pdf_common {

namespace {

    // FreeType state that must live as long as cairo holds the font face.
    struct FreeTypeFace {
        FT_Library library { nullptr };
        FT_Face face { nullptr };
        // The face goes first, because closing the library also frees its faces. The null checks
        // cover a load that stopped halfway.
        ~FreeTypeFace()
        {
            if (face)
                FT_Done_Face(face);
            if (library)
                FT_Done_FreeType(library);
        }
    };

    // Cairo identifies user data by the key's address; its content does not matter.
    cairo_user_data_key_t const kFaceKey {};

    cairo_status_t append(void* closure, unsigned char const* data, unsigned int length)
    {
        static_cast<std::string*>(closure)->append(reinterpret_cast<char const*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    }

}

// FreeType does not copy the font bytes, so they must stay valid as long as the face is in use.
std::optional<ReportFont> ReportFont::load()
{
    auto freetype = std::make_unique<FreeTypeFace>();
    auto bytes = report_font_bytes();
    if (FT_Init_FreeType(&freetype->library) != 0
        || FT_New_Memory_Face(
               freetype->library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &freetype->face)
            != 0)
        return std::nullopt;
    auto* face = cairo_ft_font_face_create_for_ft_face(freetype->face, 0);
    auto destroy = [](void* data) { delete static_cast<FreeTypeFace*>(data); };
    // Ties the FreeType state to the cairo face, which frees it when cairo drops the face. If this
    // fails, the unique_ptr still owns the state and frees it after the face is released.
    if (cairo_font_face_set_user_data(face, &kFaceKey, freetype.get(), destroy) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return std::nullopt;
    }
    // From here cairo owns the state; keeping it in the unique_ptr would free it twice.
    freetype.release();
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return std::nullopt;
    }
    return ReportFont(face);
}

// The surface holds the address of m_bytes, so the string is declared before it and the writer
// cannot be copied.
PdfWriter::PdfWriter(float width_pt, float height_pt)
    : m_surface(cairo_pdf_surface_create_for_stream(append, &m_bytes, width_pt, height_pt))
    , m_context(cairo_create(m_surface))
{
}

PdfWriter::~PdfWriter()
{
    cairo_destroy(m_context);
    cairo_surface_destroy(m_surface);
}

void PdfWriter::finish_page() { cairo_show_page(m_context); }

framework::Result<std::string> PdfWriter::finish()
{
    if (auto status = cairo_status(m_context); status != CAIRO_STATUS_SUCCESS)
        return std::unexpected(std::string(cairo_status_to_string(status)));
    // Finishing writes the rest of the file through append, so the bytes are complete only after
    // this and must not be moved out earlier.
    cairo_surface_finish(m_surface);
    if (auto status = cairo_surface_status(m_surface); status != CAIRO_STATUS_SUCCESS)
        return std::unexpected(std::string(cairo_status_to_string(status)));
    return std::move(m_bytes);
}

void set_gray(cairo_t* context, float gray)
{
    // Goes through the 8-bit level, so 0.5 is drawn as 128/255, not as exactly one half.
    double value = gray_level(gray) / 255.0;
    cairo_set_source_rgba(context, value, value, value, 1.0);
}

void draw_text(
    cairo_t* context, ReportFont const& font, float x, float y, float size_pt, std::string const& text)
{
    cairo_set_font_face(context, font.face());
    cairo_set_font_size(context, size_pt);
    cairo_move_to(context, x, y);
    // Takes a C string, so text after a zero byte is not drawn.
    cairo_show_text(context, text.c_str());
}

}
