// Reads the PNG pictures that the SVG renderer makes, to look at their pixels.
#ifndef POINTS2ILDA_TESTS_PNG_IMAGE_HPP
#define POINTS2ILDA_TESTS_PNG_IMAGE_HPP

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct Pixel {
    int red = 0;
    int green = 0;
    int blue = 0;
};

struct PngImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // four bytes a pixel, row by row from the top
    Pixel at(int x, int y) const;
};

// An 8-bit RGB or RGBA picture, not interlaced; empty on anything else.
PngImage decodePng(const std::string& bytes);

// The picture that rsvg-convert (at renderer) makes of svg at width by
// height, written as png; the test fails where it can't.
PngImage renderedSvg(const std::string& renderer, const std::filesystem::path& svg,
                     const std::filesystem::path& png, int width, int height);

#endif
