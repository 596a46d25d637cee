// Rewriting an ILDA file in the standard form every reader accepts, and
// what that changed.
#ifndef POINTS2ILDA_STANDARD_FORM_HPP
#define POINTS2ILDA_STANDARD_FORM_HPP

#include "ilda/ildaReading.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct FixOptions {
    std::optional<std::uint8_t> format;    // every frame in this format (0, 1, 4 or 5)
    std::optional<std::uint8_t> projector; // every section for this projector
    // Each frame's points as they are to be written, for a program that
    // rewrites the light too; the points as read where it is empty.
    std::function<std::vector<IldaPoint>(const IldaFrame&)> reshape;
};

// The most a header can count: total frames and frame numbers are 16 bits.
constexpr std::size_t mostFrames = 65535;

enum class ChangeKind : std::uint8_t {
    renumbered,         // count: frames numbered anew from 0
    totalsSet,          // count: headers; total
    projectorSet,       // count: headers; projector
    headerBytesCleared, // count: headers whose reserved bytes were not 0
    statusBitsCleared,  // count: points whose reserved status bits were set
    earlyLastPointBits, // count: points before a frame's last that had the last-point bit
    lastPointBitsSet,   // count: frames whose last point lacked it
    closingHeaderAdded,
    paletteCut,          // count: palettes of more than 256 colours, cut to 256
    formatChanged,       // count: frames; format
    palettesDropped,     // count: palettes no frame needs any more; format
    palettesAdded,       // count: palettes written again or added, so each frame keeps its colours
    blackBlanked,        // count: lit points in black, written blanked
    coloursApproximated, // count: lit points whose colour changed; largest
    // Warnings: something of the file is not written, or not as the standard has it.
    tooManyFrames,     // frames: more than a header can count
    bytesAfterDropped, // bytes: after the closing header
    restDropped,       // end: the reading's end, damage or a format 3 section
};

// The largest change of a colour, and where it is first.
struct ColourChange {
    int inAChannel = 0;    // the most any of red, green and blue moved
    std::size_t frame = 0; // from 1
    std::size_t point = 0; // from 1
};

struct FixChange {
    ChangeKind kind{};
    std::size_t count = 1;
    std::uint16_t total = 0;
    std::uint8_t projector = 0;
    std::uint8_t format = 0;
    std::size_t frames = 0;
    std::uint64_t bytes = 0;
    ColourChange largest;
    IldaFinding end;
};

bool isWarning(const FixChange& change);
std::string describe(const FixChange& change);

struct FixOutcome {
    IldaReading reading;
    std::size_t framesWritten = 0;
    std::vector<FixChange> changes; // none when the file was standard already
    bool written = false;           // every write to out succeeded
};

// Reads input and writes its frames in the standard form to out, in one
// forward pass over out. What every header must say (total frames, the
// projector) is found first, from the sections' headers alone; a regular
// file is mapped, so that only the pass that writes reads its points, and
// where the input can't be read again (a pipe), it is copied to a temporary
// file first. Memory stays that of one frame, whatever the file. Nothing
// is written for a file with no frame.
FixOutcome rewriteStandard(const IldaInput& input, std::FILE* out, const FixOptions& options);

// The index of the default palette's colour nearest to colour.
std::uint8_t nearestDefaultIndex(const Rgb& colour);

#endif
