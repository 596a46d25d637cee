// Reading any ILDA file: its sections in order, the colours of each frame's
// points, and what in the file may trouble a reader.
#ifndef POINTS2ILDA_ILDA_READING_HPP
#define POINTS2ILDA_ILDA_READING_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// Status bits of a point record.
constexpr std::uint8_t lastPointBit = 0x80;
constexpr std::uint8_t blankingBit = 0x40;
constexpr std::uint8_t reservedStatusBits = 0x3F;

struct IldaPoint {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0; // 0 in the 2-D formats
    std::uint8_t status = 0;
    Rgb colour; // from the palette in effect, for the indexed formats
    bool lit() const { return (status & blankingBit) == 0; }
};

struct IldaFrame {
    std::size_t offset = 0; // of its header
    std::uint8_t format = 0;
    std::string name;
    std::string company;
    std::uint16_t number = 0;
    std::uint16_t total = 0;
    std::uint8_t projector = 0;
    std::vector<IldaPoint> points;
};

struct IldaFinding {
    bool note = false; // a note rather than a warning: most readers don't mind
    std::string text;
};

struct IldaFile {
    std::size_t frameCount = 0;
    IldaFrame frame; // the one asked for, once frameCount reaches it
    std::vector<IldaFinding> findings;
    std::string error; // empty when the file is sound
};

// The ILDA standard's default palette for indexed colours.
const std::array<Rgb, 64>& defaultPalette();

// Reads the whole file and keeps the frame numbered wantedFrame, counting
// from 1. The error says what is wrong and at which offset.
IldaFile readIlda(std::string_view bytes, std::size_t wantedFrame);

#endif
