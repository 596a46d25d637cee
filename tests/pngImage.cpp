/*
 * Turns an SVG into pixels that a test can look at: renderedSvg runs the renderer through the
 * shell and hands the file it wrote to decodePng. There the chunks are walked, the compressed data
 * gathered and inflated in one go, and the row filters undone into the RGBA buffer that
 * PngImage::at reads. A picture it turns down comes back with zero width and height, so look at
 * those before asking for a pixel.
 */
#include "pngImage.hpp"

#include "programRun.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <zlib.h>

namespace {

// Most significant byte first, as PNG stores numbers: 00 00 01 02 gives 258. The cast keeps a char
// from 0x80 up from being sign-extended over the higher bits.
std::uint32_t bigEndian32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    }
    return value;
}

// Picks whichever of left, above and above-left is nearest to a + b - c. Ties go to a, then b, and
// the decoder depends on that order: a = 10, b = 10, c = 0 gives p = 20 and a tie of 10 each, so
// a.
int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

} // namespace

// x and y must lie inside the picture. In one 10 wide, (3, 2) is pixel 23 and starts at byte 92;
// its alpha is left out.
Pixel PngImage::at(int x, int y) const
{
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) *
                          4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

PngImage decodePng(const std::string& bytes)
{
    PngImage image;
    if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") != 0) {
        return image;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    std::string compressed;
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        const std::uint32_t length = bigEndian32(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        const std::size_t data = at + 8;
        if (type == "IHDR") {
            width = static_cast<int>(bigEndian32(bytes, data));
            height = static_cast<int>(bigEndian32(bytes, data + 4));
            const int depth = static_cast<std::uint8_t>(bytes[data + 8]);
            const int colourType = static_cast<std::uint8_t>(bytes[data + 9]);
            const int interlace = static_cast<std::uint8_t>(bytes[data + 12]);
            channels = colourType == 6 ? 4 : colourType == 2 ? 3 : 0;
            if (depth != 8 || channels == 0 || interlace != 0) {
                return image;
            }
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks, so they are joined before
            // inflating.
            compressed += bytes.substr(data, length);
        }
        at = data + length + 4; // behind the chunk's CRC
    }
    const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    // Each row has one filter byte in front: 2 by 1 RGB pixels take 7 bytes.
    std::vector<std::uint8_t> raw((stride + 1) * static_cast<std::size_t>(height));
    uLongf rawSize = raw.size();
    // uncompress also succeeds on a stream that is too short, so the size it reports back is
    // compared as well.
    if (channels == 0 ||
        uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(compressed.data()),
                   compressed.size()) != Z_OK ||
        rawSize != raw.size()) {
        return image;
    }
    // Undo each row's filter, against the row above and the pixel to the left.
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height));
    for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
        const std::uint8_t filter = raw[row * (stride + 1)];
        const std::uint8_t* in = &raw[row * (stride + 1) + 1];
        std::uint8_t* out = &pixels[row * stride];
        const std::uint8_t* up = row > 0 ? out - stride : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= static_cast<std::size_t>(channels)
                              ? out[i - static_cast<std::size_t>(channels)]
                              : 0;
            const int b = up != nullptr ? up[i] : 0;
            const int c = up != nullptr && i >= static_cast<std::size_t>(channels)
                              ? up[i - static_cast<std::size_t>(channels)]
                              : 0;
            const int predicted = filter == 1   ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                  : filter == 4 ? paeth(a, b, c)
                                                : 0;
            // The sum wraps at 256, as the filters ask: 250 + 10 is stored as 4.
            out[i] = static_cast<std::uint8_t>(in[i] + predicted);
        }
    }
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t p = 0; p < static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
         ++p) {
        for (std::size_t k = 0; k < 4; ++k) {
            image.rgba[p * 4 + k] = k < static_cast<std::size_t>(channels)
                                        ? pixels[p * static_cast<std::size_t>(channels) + k]
                                        : 255;
        }
    }
    return image;
}

PngImage renderedSvg(const std::string& renderer, const std::filesystem::path& svg,
                     const std::filesystem::path& png, int width, int height)
{
    const std::string command = renderer + " -w " + std::to_string(width) + " -h " +
                                std::to_string(height) + " -o '" + png.string() + "' '" +
                                svg.string() + "'";
    // EXPECT, as ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return decodePng(readFile(png));
}
