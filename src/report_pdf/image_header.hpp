// Width and height of a PNG, JPEG or GIF picture from its file header,
// without decoding pixels.
// Thread: any.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kelvora::report_pdf {

struct ImageSize {
    std::uint32_t width {};
    std::uint32_t height {};
};

std::expected<ImageSize, std::string> read_image_size(std::string_view bytes);

}
