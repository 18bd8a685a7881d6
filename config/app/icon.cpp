/*
 * A distance test per pixel fills the RGBA array in a constant expression, and window_icon() pairs
 * that array with its width and height.
 */
#include "config/app/icon.hpp"

#include <array>
#include <cstdint>

namespace kelvora::config {

namespace {

    constexpr int size = 32;

    // The brand-purple disc with a light ring, drawn at build time.
    constexpr std::array<std::uint8_t, size * size * 4> draw_icon()
    {
        std::array<std::uint8_t, size * size * 4> pixels {};
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // Doubling keeps the centre, which lies between pixels, in whole numbers: x = 0
                // gives -31 and x = 31 gives 31.
                int dx = 2 * x + 1 - size, dy = 2 * y + 1 - size;
                int distance = dx * dx + dy * dy; // in half-pixel units, squared
                auto* pixel = &pixels[(y * size + x) * 4];
                // Skipped pixels keep their zero initialisation and stay fully transparent.
                if (distance > 30 * 30)
                    continue;
                // Light bands lie at radius 12 to 15 and 5 to 7 pixels.
                bool ring = distance > 24 * 24 || (distance > 10 * 10 && distance < 14 * 14);
                pixel[0] = ring ? 0xeb : 0x5b;
                pixel[1] = ring ? 0xeb : 0x5d;
                pixel[2] = ring ? 0xef : 0xff;
                pixel[3] = 0xff;
            }
        }
        return pixels;
    }

    constexpr auto icon_pixels = draw_icon();

}

framework::Icon window_icon()
{
    return framework::Icon { .width = size, .height = size, .rgba = icon_pixels };
}

}
