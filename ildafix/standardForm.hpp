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

enum class ChangeKind : std::uint8_t {
    renumbered,         // count: frames numbered anew from 0
    totalsSet,          // count: headers; value: the total
    projectorSet,       // count: headers; value: the projector
    headerBytesCleared, // count: headers whose reserved bytes were not 0
    statusBitsCleared,  // count: points whose reserved status bits were set
    earlyLastPointBits, // count: points before a frame's last that had the last-point bit
    lastPointBitsSet,   // count: frames whose last point lacked it
    closingHeaderAdded,
    paletteCut,          // count: palettes of more than 256 colours, cut to 256
    formatChanged,       // count: frames; value: the format
    palettesDropped,     // count: palettes no frame needs any more (value: the format)
    coloursApproximated, // count: points; value: the largest difference in a channel
    // Warnings: something of the file is not written.
    bytesAfterDropped, // value: bytes after the closing header
    restDropped,       // the reading's end: damage or a format 3 section
};

struct FixChange {
    ChangeKind kind{};
    std::size_t count = 1;
    std::uint64_t value = 0;
    IldaFinding end; // restDropped: why reading ended
};

bool isWarning(const FixChange& change);
std::string describe(const FixChange& change);

struct FixOutcome {
    IldaReading reading;
    std::size_t framesWritten = 0;
    std::vector<FixChange> changes; // none when the file was standard already
    bool written = false;           // every write to out succeeded
};

// Reads input and writes its frames in the standard form to out, which must
// be a stream that can seek (a file): the totals and projectors are set once
// every frame is known. Nothing is written for a file with no frame.
FixOutcome rewriteStandard(IldaInput& input, std::FILE* out, const FixOptions& options);

// The index of the default palette's colour nearest to colour.
std::uint8_t nearestDefaultIndex(const Rgb& colour);

#endif
