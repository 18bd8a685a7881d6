/*
 * Reads an image's width and height from its leading bytes without decoding pixels, choosing the
 * parser by signature. PNG and GIF keep the size at fixed offsets, while JPEG needs a walk over
 * its segments to a frame header. The byte helpers don't check bounds, so callers test the length
 * first.
 */
#include <report_pdf/image_header.hpp>

namespace kelvora::report_pdf {

namespace {

std::uint32_t byte_at(std::string_view bytes, std::size_t at)
{
    // Without the cast, bytes from 0x80 up could turn negative and spoil the shifts.
    return static_cast<unsigned char>(bytes[at]);
}

std::uint32_t be16(std::string_view bytes, std::size_t at)
{
    return byte_at(bytes, at) << 8 | byte_at(bytes, at + 1);
}

std::uint32_t be32(std::string_view bytes, std::size_t at)
{
    return be16(bytes, at) << 16 | be16(bytes, at + 2);
}

std::expected<ImageSize, std::string> png_size(std::string_view bytes)
{
    if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR")
        return std::unexpected("the PNG header has no IHDR chunk");
    return ImageSize { be32(bytes, 16), be32(bytes, 20) };
}

bool is_frame_marker(std::uint32_t marker)
{
    // The three excluded markers lie in the range but don't start a frame.
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

std::expected<ImageSize, std::string> jpeg_size(std::string_view bytes)
{
    std::size_t at = 2;
    while (at + 1 < bytes.size()) {
        if (byte_at(bytes, at) != 0xff)
            return std::unexpected("the JPEG header has a malformed marker");
        auto marker = byte_at(bytes, at + 1);
        // Extra 0xff bytes may pad a marker, so step one byte and look again.
        if (marker == 0xff) {
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue;
        if (marker == 0xd9 || marker == 0xda)
            break;
        if (at + 2 > bytes.size())
            break;
        auto length = be16(bytes, at);
        if (length < 2)
            return std::unexpected("the JPEG header has a malformed segment");
        if (is_frame_marker(marker)) {
            if (at + 7 > bytes.size())
                break;
            // Height is stored before width.
            return ImageSize { be16(bytes, at + 5), be16(bytes, at + 3) };
        }
        // The length includes its own two bytes.
        at += length;
    }
    return std::unexpected("the JPEG header has no frame size");
}

}

std::expected<ImageSize, std::string> read_image_size(std::string_view bytes)
{
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return png_size(bytes);
    if (bytes.size() >= 3 && byte_at(bytes, 0) == 0xff && byte_at(bytes, 1) == 0xd8 && byte_at(bytes, 2) == 0xff)
        return jpeg_size(bytes);
    // GIF stores the low byte first: 0x40 0x01 is 320.
    if ((bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) && bytes.size() >= 10)
        return ImageSize { byte_at(bytes, 6) | byte_at(bytes, 7) << 8, byte_at(bytes, 8) | byte_at(bytes, 9) << 8 };
    return std::unexpected("the image format is not recognised");
}

}
