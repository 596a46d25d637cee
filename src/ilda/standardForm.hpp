// Rewriting an ILDA file in the standard form, or in the portable form that
// the simplest readers need, and what that changed.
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

// A frame's points as a program rewrote them, and what it does once they
// are written.
struct ReshapedFrame {
    std::vector<IldaPoint> points;
    // Called on the writing thread, frame by frame in their order, once the
    // frame is written; may be empty.
    std::function<void()> written;
};

struct FixOptions {
    std::optional<std::uint8_t> format;    // every frame in this format (0, 1, 4 or 5)
    std::optional<std::uint8_t> projector; // every section for this projector
    // The portable form, for readers of formats 0 and 1 that read no
    // palette: format 0 (1 where format asks it and every Z is 0), every
    // colour the nearest of the default palette, no palette section.
    bool portable = false;
    // Each frame's points as they are to be written, for a program that
    // rewrites the light too; the points as read where it is empty. With
    // jobs above 1 it runs on that many threads at once, for different
    // frames, so it must be safe to call so.
    std::function<ReshapedFrame(const IldaFrame&)> reshape;
    // Set by a run whose OUT is a file of its own: the frames of a mapped IN
    // that stand in the standard form already are copied into it by the
    // system, file to file, where it can, rather than through memory.
    bool copiesFromIn = false;
    // The frames reshaped at once. The frames are written in their order,
    // with at most twice this many read and not yet written.
    std::size_t jobs = 1;
};

// Why the options can't go together, for the command line; nullopt where
// they can.
std::optional<std::string> fixOptionsProblem(const FixOptions& options);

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
    closingFormatSet,    // format; formatWas: the closing header's format byte
    format1Refused,      // count: points with a Z other than 0, which format 1 would drop
    palettesDropped,     // count: palettes no frame needs any more, or portable; format
    palettesAdded,       // count: palettes written again or added, so each frame keeps its colours
    blackBlanked,        // count: lit points in black, written blanked
    blankedDarkened,     // count: blanked points of true colour given 0, 0, 0
    indexesMoved,        // count: lit points given their colour's index in the default palette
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
    std::uint8_t formatWas = 0;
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
    int writeError = 0;             // otherwise the errno of the first that failed
};

// Reads input and writes its frames in the standard form (or the portable
// one) to out, in one forward pass over out. What every header must say
// (total frames, the projector) is found first, from the sections' headers
// alone; a regular file is mapped, so that only the pass that writes reads
// its points, and where the input can't be read again (a pipe), it is
// copied to a temporary file first. Memory stays that of one frame (of 2
// jobs frames, reshaped), whatever the file. Nothing is written for a file
// with no frame, nor after the first write that fails. An exception of
// reshape ends the rewriting with it.
FixOutcome rewriteStandard(const IldaInput& input, std::FILE* out, const FixOptions& options);

// The index of the default palette's colour nearest to colour.
std::uint8_t nearestDefaultIndex(const Rgb& colour);

#endif
