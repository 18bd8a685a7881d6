// The report's pictures through their own libraries: the width and height
// as the picture's decoder reads them from its header, before a single pixel
// is decoded (libpng, libjpeg; for a GIF, which is never decoded, its screen
// size), and the pixels of a PNG or JPEG as a surface the PDF writer places.
// Thread: any.
#pragma once

#include "src/report_pdf/report_doc.hpp"

#include "framework/core/result.hpp"

#include <cstdint>
#include <string>

namespace kelvora::report_pdf {

struct ImageSize {
    std::uint32_t width {};
    std::uint32_t height {};
};

framework::Result<ImageSize> read_image_size(std::string const& bytes);

// An RGB24 surface that carries the original bytes, so the PDF embeds them as they are.
framework::Result<Image> decode_jpeg(std::string const& bytes);
// An ARGB32 surface.
framework::Result<Image> decode_png(std::string const& bytes);

}
