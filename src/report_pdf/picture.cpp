/*
 * Finds the pixel size of a picture and turns JPEG and PNG bytes into cairo surfaces. Both JPEG
 * routes set up their decoder in open_jpeg, whose error and progress callbacks leave a message in
 * JpegError and jump back to the setjmp of the calling function, so that setjmp has to come first.
 * PNG sizes come from libpng's simplified API, PNG pixels from cairo's stream reader fed from
 * memory. Neither decoder limits the pixel count, so a caller that wants a limit reads the size
 * first.
 */
#include "src/report_pdf/picture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <png.h>

namespace kelvora::report_pdf {

namespace {

    // Every scan of a progressive JPEG passes over the whole picture again, and
    // a scan can take a dozen bytes: a small file could keep a decoder busy for
    // minutes. The usual scan scripts use about ten; libjpeg-turbo's own tools
    // stop untrusted files at this many.
    constexpr int kMaxScans = 500;

    std::uint32_t byte_at(std::string const& bytes, std::size_t at)
    {
        // Plain char may be signed: 0xff would then widen to 0xffffffff and spoil both the marker
        // tests and the GIF arithmetic.
        return static_cast<unsigned char>(bytes[at]);
    }

    // libjpeg reports errors through a jump back into the function that set up
    // the decoder; nothing with a destructor may live between the two.
    struct JpegError {
        // Must stay the first member: the callbacks receive a pointer to it and cast that back to
        // JpegError.
        jpeg_error_mgr manager;
        std::jmp_buf jump;
        char message[JMSG_LENGTH_MAX];
    };

    void jpeg_fail(j_common_ptr info)
    {
        auto* error = reinterpret_cast<JpegError*>(info->err);
        info->err->format_message(info, error->message);
        std::longjmp(error->jump, 1);
    }

    // Called before each step of reading the input, so a scan too many is seen
    // before it is decoded.
    void limit_scans(j_common_ptr info)
    {
        if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= kMaxScans)
            return;
        auto* error = reinterpret_cast<JpegError*>(info->err);
        // format_to_n cuts at the given length and writes no terminator; the byte held back leaves
        // room for it.
        auto written = fmt::format_to_n(
            error->message, sizeof error->message - 1, "the JPEG has more than {} scans", kMaxScans);
        *written.out = '\0';
        std::longjmp(error->jump, 1);
    }

    // The bytes are read in place, not copied, so they must outlive info.
    void open_jpeg(
        jpeg_decompress_struct& info, JpegError& error, jpeg_progress_mgr& progress, std::string const& bytes)
    {
        // The error manager goes in before creation, which can already fail, and the progress hook
        // after it, because creation clears the other fields of info.
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = jpeg_fail;
        jpeg_create_decompress(&info);
        progress.progress_monitor = limit_scans;
        info.progress = &progress;
        jpeg_mem_src(&info, reinterpret_cast<unsigned char const*>(bytes.data()),
            static_cast<unsigned long>(bytes.size()));
    }

    framework::Result<ImageSize> jpeg_size(std::string const& bytes)
    {
        jpeg_decompress_struct info {};
        JpegError error {};
        jpeg_progress_mgr progress {};
        if (setjmp(error.jump)) {
            jpeg_destroy_decompress(&info);
            return std::unexpected(std::string(error.message));
        }
        open_jpeg(info, error, progress, bytes);
        jpeg_read_header(&info, TRUE);
        ImageSize size { info.image_width, info.image_height };
        jpeg_destroy_decompress(&info);
        return size;
    }

    framework::Result<ImageSize> png_size(std::string const& bytes)
    {
        png_image image {};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
            // Copied out before the image is released.
            std::string message = image.message;
            png_image_free(&image);
            return std::unexpected(std::move(message));
        }
        ImageSize size { image.width, image.height };
        png_image_free(&image);
        return size;
    }

    struct PngReader {
        std::string const& bytes;
        std::size_t at { 0 };
    };

}

framework::Result<ImageSize> read_image_size(std::string const& bytes)
{
    // The signature holds no zero byte, so all eight characters are compared.
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return png_size(bytes);
    if (bytes.size() >= 3 && byte_at(bytes, 0) == 0xff && byte_at(bytes, 1) == 0xd8
        && byte_at(bytes, 2) == 0xff)
        return jpeg_size(bytes);
    // GIF stores both numbers low byte first: 0x40 0x01 is 0x40 | 0x01 << 8 = 320. Index 9 is the
    // last one read, hence the length test.
    if ((bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) && bytes.size() >= 10)
        return ImageSize { byte_at(bytes, 6) | byte_at(bytes, 7) << 8,
            byte_at(bytes, 8) | byte_at(bytes, 9) << 8 };
    return std::unexpected("the image format is not recognised");
}

framework::Result<Image> decode_jpeg(std::string const& bytes)
{
    jpeg_decompress_struct info {};
    JpegError error {};
    jpeg_progress_mgr progress {};
    // Read again after a jump, so it lives in memory, not in a register.
    cairo_surface_t* volatile surface = nullptr;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        // Still null when the jump came from the header or the decoder's start.
        if (surface)
            cairo_surface_destroy(surface);
        return std::unexpected(std::string(error.message));
    }
    open_jpeg(info, error, progress, bytes);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRX; // cairo RGB24 in little-endian memory
    jpeg_start_decompress(&info);
    // The output size is known once decompression has started.
    surface = cairo_image_surface_create(
        CAIRO_FORMAT_RGB24, static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        error.manager.error_exit(reinterpret_cast<j_common_ptr>(&info));
    auto* pixels = cairo_image_surface_get_data(surface);
    auto stride = cairo_image_surface_get_stride(surface);
    cairo_surface_flush(surface);
    // jpeg_read_scanlines advances output_scanline itself. Input that ends early is filled up with
    // a warning, so a cut scan still yields a full surface.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + static_cast<std::ptrdiff_t>(info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    cairo_surface_mark_dirty(surface);
    // The surface outlives the caller's bytes, so it gets a heap copy, which cairo hands to the
    // callback for deletion when the surface goes.
    auto* copy = new std::string(bytes);
    cairo_surface_set_mime_data(
        surface, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<unsigned char const*>(copy->data()), copy->size(),
        [](void* data) { delete static_cast<std::string*>(data); }, copy);
    return Image(surface);
}

framework::Result<Image> decode_png(std::string const& bytes)
{
    PngReader reader { bytes };
    auto read = [](void* closure, unsigned char* data, unsigned int length) {
        auto& source = *static_cast<PngReader*>(closure);
        // `at` never passes the end, so the subtraction cannot wrap: at 96 of 100 bytes, a request
        // for 8 finds 4 and fails.
        if (source.bytes.size() - source.at < length)
            return CAIRO_STATUS_READ_ERROR;
        std::copy_n(source.bytes.data() + source.at, length, data);
        source.at += length;
        return CAIRO_STATUS_SUCCESS;
    };
    // On failure cairo returns a surface in an error state, not null, so the status decides.
    Image surface(cairo_image_surface_create_from_png_stream(read, &reader));
    if (auto status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS)
        return std::unexpected(std::string(cairo_status_to_string(status)));
    return surface;
}

}
