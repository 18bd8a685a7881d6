// Test helpers around the real PDF tools (poppler-utils, qpdf, zbar-tools,
// qrencode) and small pictures made in memory.
#pragma once

#include "framework/core/runtime.hpp"
#include "framework/core/task.hpp"

#include <boost/asio/use_future.hpp>

#include <cairo.h>
#include <jpeglib.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace kelvora::testing {

// A PDF without its creation time: two renderings of one document may fall in
// different seconds.
inline std::string timeless_pdf(std::string const& pdf)
{
    return std::regex_replace(pdf, std::regex("/CreationDate \\(D:[0-9Z+\\-']*\\)"), "");
}

struct ToolRun {
    int status { -1 };
    std::string output;
};

// Runs a command line built from fixed words and test-made paths; its
// standard output is kept.
inline ToolRun run_tool(std::string const& command)
{
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Runs a coroutine on the application's own runtime and waits for it. Work
// it leaves on the blocking pool may finish after it answers, so the test's
// executor must outlive the test: the application runtime lives until exit.
template <typename T> T run_on_runtime(framework::Task<T> work)
{
    auto future = boost::asio::co_spawn(framework::runtime::io(), std::move(work), boost::asio::use_future);
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        throw std::runtime_error("test coroutine did not finish in time");
    return future.get();
}

// Runs of spaces and tabs become one space.
inline std::string squeeze(std::string const& text)
{
    std::string out;
    for (char c : text)
        if (!((c == ' ' || c == '\t') && !out.empty() && out.back() == ' '))
            out += c == '\t' ? ' ' : c;
    return out;
}

inline void write_file(std::filesystem::path const& path, std::string const& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A page rendered to 8-bit gray pixels by pdftoppm.
struct GrayPage {
    int width {};
    int height {};
    int dpi {};
    std::vector<std::uint8_t> pixels;

    int at_mm(double x_mm, double y_mm) const
    {
        int x = static_cast<int>(x_mm / 25.4 * dpi);
        int y = static_cast<int>(y_mm / 25.4 * dpi);
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
    int darkest_mm(double x0, double y0, double x1, double y1) const
    {
        int darkest = 255;
        for (double y = y0; y <= y1; y += 25.4 / dpi)
            for (double x = x0; x <= x1; x += 25.4 / dpi)
                darkest = std::min(darkest, at_mm(x, y));
        return darkest;
    }
};

inline GrayPage rasterise(std::filesystem::path const& pdf, int dpi)
{
    auto base = pdf.parent_path() / (pdf.stem().string() + "-raster");
    run_tool("pdftoppm -gray -singlefile -r " + std::to_string(dpi) + " '" + pdf.string() + "' '"
        + base.string() + "'");
    auto bytes = read_file(base.string() + ".pgm");
    GrayPage page;
    page.dpi = dpi;
    int max = 0;
    int offset = 0;
    std::sscanf(bytes.c_str(), "P5 %d %d %d%n", &page.width, &page.height, &max, &offset);
    page.pixels.assign(bytes.begin() + offset + 1, bytes.end());
    return page;
}

// The surface as PNG file bytes; the surface is destroyed.
inline std::string png_of(cairo_surface_t* surface)
{
    std::string bytes;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, unsigned char const* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<char const*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

// A PNG of one gray level, made with cairo.
inline std::string gray_png(int width, int height, double gray)
{
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    auto* context = cairo_create(surface);
    cairo_set_source_rgb(context, gray, gray, gray);
    cairo_paint(context);
    cairo_destroy(context);
    return png_of(surface);
}

// An 8-bit gray PNG whose header says width × height while its data holds
// `columns` × `rows` pixels, put together chunk by chunk.
inline std::string png_declaring(
    std::uint32_t width, std::uint32_t height, std::uint32_t columns, std::uint32_t rows)
{
    auto be32 = [](std::uint32_t value) {
        return std::string { static_cast<char>(value >> 24), static_cast<char>(value >> 16 & 0xff),
            static_cast<char>(value >> 8 & 0xff), static_cast<char>(value & 0xff) };
    };
    auto chunk = [&](std::string const& type, std::string const& data) {
        auto body = type + data;
        auto crc = ::crc32(0, reinterpret_cast<Bytef const*>(body.data()), static_cast<uInt>(body.size()));
        return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
    };
    std::string raw;
    for (std::uint32_t y = 0; y < rows; ++y)
        raw += '\0' + std::string(columns, static_cast<char>(y));
    uLongf packed_size = ::compressBound(raw.size());
    std::string packed(packed_size, '\0');
    ::compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
        reinterpret_cast<Bytef const*>(raw.data()), raw.size(), 9);
    packed.resize(packed_size);
    return std::string("\x89PNG\r\n\x1a\n", 8)
        + chunk("IHDR", be32(width) + be32(height) + std::string("\x08\0\0\0\0", 5)) + chunk("IDAT", packed)
        + chunk("IEND", "");
}

// A gray JPEG whose pixels `level(x, y)` gives, made with libjpeg: baseline,
// or progressive in libjpeg's standard scans.
inline std::string jpeg_of(
    int width, int height, std::function<unsigned char(int, int)> const& level, bool progressive = false)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr error {};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width));
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x)
            row[static_cast<std::size_t>(x)] = level(x, static_cast<int>(info.next_scanline));
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

inline std::string gray_jpeg(int width, int height, int level)
{
    return jpeg_of(width, height, [level](int, int) { return static_cast<unsigned char>(level); });
}

inline std::string base64(std::string const& bytes)
{
    static constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 2]);
        out += kSymbols[v >> 18 & 63];
        out += kSymbols[v >> 12 & 63];
        out += i + 1 < bytes.size() ? kSymbols[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kSymbols[v & 63] : '=';
    }
    return out;
}

}
