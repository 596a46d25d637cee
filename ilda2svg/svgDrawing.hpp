// Drawing one ILDA frame as an SVG picture, as the audience would see it:
// lit moves in their colours on black, blanked moves faint.
#ifndef POINTS2ILDA_SVG_DRAWING_HPP
#define POINTS2ILDA_SVG_DRAWING_HPP

#include "ilda/ildaReading.hpp"

#include <cstddef>
#include <string>

// The width and height the picture asks to be shown at, in pixels.
constexpr int pictureSize = 512;

// The whole SVG document for frame frameNumber (counted from 1) of a file of
// frameCount frames.
std::string drawSvg(const IldaFrame& frame, std::size_t frameNumber, std::size_t frameCount);

#endif
