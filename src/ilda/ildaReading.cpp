#include "ildaReading.hpp"

#include <algorithm>
#include <optional>

namespace {

constexpr std::size_t headerSize = 32;
constexpr std::size_t largestPalette = 256;

std::uint8_t byteAt(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint8_t>(bytes[at]);
}

std::uint16_t wordAt(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(byteAt(bytes, at) << 8 | byteAt(bytes, at + 1));
}

std::int16_t coordinateAt(std::string_view bytes, std::size_t at)
{
    return static_cast<std::int16_t>(wordAt(bytes, at));
}

// Bytes of one record by format; nullopt for a format this reader can't read.
std::optional<std::size_t> recordSize(std::uint8_t format)
{
    switch (format) {
    case 0:
        return 8;
    case 1:
        return 6;
    case 2:
        return 3;
    case 4:
        return 10;
    case 5:
        return 8;
    default:
        return std::nullopt;
    }
}

bool isFrameFormat(std::uint8_t format)
{
    return format != 2;
}

bool isIndexed(std::uint8_t format)
{
    return format == 0 || format == 1;
}

bool is3d(std::uint8_t format)
{
    return format == 0 || format == 4;
}

// A name field: ASCII, padded with blanks or NULs, which are taken off.
std::string nameAt(std::string_view bytes, std::size_t at)
{
    std::string name(bytes.substr(at, 8));
    name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

std::string counted(std::size_t n, const std::string& what)
{
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// A finding that may recur in every header or point: counted, and said once
// with where it first occurs.
struct Tally {
    std::size_t count = 0;
    std::size_t firstOffset = 0;
    std::size_t firstFrame = 0;

    void add(std::size_t offset, std::size_t frame)
    {
        if (count++ == 0) {
            firstOffset = offset;
            firstFrame = frame;
        }
    }
};

struct Reading {
    std::string_view bytes;
    std::size_t wantedFrame = 1;
    IldaFile file;
    std::vector<Rgb> palette;
    std::uint8_t firstProjector = 0;
    bool oneProjector = true;
    std::vector<std::uint16_t> totals; // total frames of every frame header, in order
    Tally reservedHeaderBytes;
    Tally reservedStatusBits;
    Tally missingLastPointBit;
    Tally earlyLastPointBit;
    Tally frameNumbers;
    Tally colourIndexes;
};

void warn(Reading& reading, const std::string& text)
{
    reading.file.findings.push_back({false, text});
}

void note(Reading& reading, const std::string& text)
{
    reading.file.findings.push_back({true, text});
}

IldaPoint pointAt(Reading& reading, std::uint8_t format, std::size_t at)
{
    const std::string_view bytes = reading.bytes;
    IldaPoint point;
    point.x = coordinateAt(bytes, at);
    point.y = coordinateAt(bytes, at + 2);
    std::size_t next = at + 4;
    if (is3d(format)) {
        point.z = coordinateAt(bytes, next);
        next += 2;
    }
    point.status = byteAt(bytes, next);
    if (isIndexed(format)) {
        const std::uint8_t index = byteAt(bytes, next + 1);
        if (index < reading.palette.size()) {
            point.colour = reading.palette[index];
        } else {
            point.colour = {255, 255, 255};
            reading.colourIndexes.add(next + 1, reading.file.frameCount);
        }
    } else {
        point.colour = {byteAt(bytes, next + 3), byteAt(bytes, next + 2), byteAt(bytes, next + 1)};
    }
    return point;
}

void readPalette(Reading& reading, std::size_t offset, std::size_t count)
{
    if (count > largestPalette) {
        warn(reading, "the palette at offset " + std::to_string(offset) + " has " +
                          std::to_string(count) + " colours, of which only the first 256 are used");
    }
    reading.palette.clear();
    for (std::size_t i = 0; i < std::min(count, largestPalette); ++i) {
        const std::size_t at = offset + headerSize + 3 * i;
        reading.palette.push_back({byteAt(reading.bytes, at), byteAt(reading.bytes, at + 1),
                                   byteAt(reading.bytes, at + 2)});
    }
}

void readFrame(Reading& reading, std::size_t offset, std::uint8_t format, std::size_t count)
{
    const std::string_view bytes = reading.bytes;
    const std::size_t size = *recordSize(format);
    const std::size_t frame = ++reading.file.frameCount;
    const std::uint16_t number = wordAt(bytes, offset + 26);
    if (number != frame - 1) {
        reading.frameNumbers.add(offset + 26, frame);
    }
    reading.totals.push_back(wordAt(bytes, offset + 28));
    const std::uint8_t projector = byteAt(bytes, offset + 30);
    if (frame == 1) {
        reading.firstProjector = projector;
    } else if (projector != reading.firstProjector) {
        reading.oneProjector = false;
    }

    const bool wanted = frame == reading.wantedFrame;
    if (wanted) {
        IldaFrame& kept = reading.file.frame;
        kept.offset = offset;
        kept.format = format;
        kept.name = nameAt(bytes, offset + 8);
        kept.company = nameAt(bytes, offset + 16);
        kept.number = number;
        kept.total = reading.totals.back();
        kept.projector = projector;
        kept.points.reserve(count);
    }
    // The status byte stands right behind the coordinates.
    const std::size_t statusAt = is3d(format) ? 6 : 4;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = offset + headerSize + i * size;
        const IldaPoint point = pointAt(reading, format, at);
        if ((point.status & reservedStatusBits) != 0) {
            reading.reservedStatusBits.add(at + statusAt, frame);
        }
        const bool last = i + 1 == count;
        if (last && (point.status & lastPointBit) == 0) {
            reading.missingLastPointBit.add(at + statusAt, frame);
        }
        if (!last && (point.status & lastPointBit) != 0) {
            reading.earlyLastPointBit.add(at + statusAt, frame);
        }
        if (wanted) {
            reading.file.frame.points.push_back(point);
        }
    }
}

// Reads the section whose header starts at offset; gives the offset of the
// next one, or nullopt where reading ends (the closing header, an error, or
// a section that can't be read).
std::optional<std::size_t> readSection(Reading& reading, std::size_t offset)
{
    const std::string_view bytes = reading.bytes;
    const std::string at = " at offset " + std::to_string(offset);
    const std::string_view rest = bytes.substr(offset);
    const std::string_view signature = "ILDA";
    // What there is of the signature matches: the header may only be cut short.
    const bool startsAsHeader =
        !rest.empty() && signature.substr(0, rest.size()) == rest.substr(0, 4);
    if (!startsAsHeader) {
        reading.file.error = offset == 0
                                 ? "not an ILDA file: it does not start with \"ILDA\""
                                 : "no ILDA header" + at + ", where the section before it ends";
        return std::nullopt;
    }
    if (rest.size() < headerSize) {
        reading.file.error =
            "cut inside a header: " + counted(rest.size(), "byte") + at + ", where a header has 32";
        return std::nullopt;
    }
    if (byteAt(bytes, offset + 4) != 0 || byteAt(bytes, offset + 5) != 0 ||
        byteAt(bytes, offset + 6) != 0 || byteAt(bytes, offset + 31) != 0) {
        reading.reservedHeaderBytes.add(offset, reading.file.frameCount + 1);
    }
    const std::uint8_t format = byteAt(bytes, offset + 7);
    const std::size_t count = wordAt(bytes, offset + 24);
    if (format == 3) {
        warn(reading, "format 3 (an obsolete true-colour table)" + at +
                          " can't be read: the rest of the file is passed over");
        return std::nullopt;
    }
    const std::optional<std::size_t> size = recordSize(format);
    if (!size) {
        reading.file.error = "unknown format " + std::to_string(format) + " in the header" + at;
        return std::nullopt;
    }
    if (count == 0) {
        const std::size_t after = bytes.size() - offset - headerSize;
        if (after > 0) {
            warn(reading,
                 counted(after, "byte") + " after the closing header" + at + " are passed over");
        }
        return std::nullopt;
    }
    const std::size_t end = offset + headerSize + count * *size;
    if (end > bytes.size()) {
        const std::size_t cutRecord = (bytes.size() - offset - headerSize) / *size + 1;
        reading.file.error = "cut inside a record: the header" + at + " announces " +
                             counted(count, "record") + " of " + std::to_string(*size) +
                             " bytes, and the file ends at offset " + std::to_string(bytes.size()) +
                             ", in record " + std::to_string(cutRecord);
        return std::nullopt;
    }
    if (isFrameFormat(format)) {
        readFrame(reading, offset, format, count);
    } else {
        readPalette(reading, offset, count);
    }
    if (end == bytes.size()) {
        warn(reading, "no closing header: the file ends after its last record, at offset " +
                          std::to_string(end) +
                          ", with no header of 0 records behind it; readers that read up to "
                          "the closing header report the file as cut short or drop its last "
                          "frame, while readers that go by each header's number of records "
                          "accept it");
        return std::nullopt;
    }
    return end;
}

// Where a tallied finding occurs: "frame 2, at offset 40", or with more
// than one "3 points, the first in frame 2 at offset 40".
std::string firstAt(const Tally& tally, const std::string& what)
{
    const std::string where = "frame " + std::to_string(tally.firstFrame) + ", at offset " +
                              std::to_string(tally.firstOffset);
    return tally.count == 1 ? where : counted(tally.count, what) + ", the first in " + where;
}

// The findings that recur, each said once, after the whole file is read.
void sumUp(Reading& reading)
{
    const std::size_t frames = reading.file.frameCount;
    if (reading.reservedHeaderBytes.count > 0) {
        warn(reading, "reserved header bytes (4 to 6 and 31) are not 0 in " +
                          counted(reading.reservedHeaderBytes.count, "header") +
                          ", the first at offset " +
                          std::to_string(reading.reservedHeaderBytes.firstOffset));
    }
    if (reading.reservedStatusBits.count > 0) {
        warn(reading, "reserved status bits (0 to 5) are set: " +
                          firstAt(reading.reservedStatusBits, "point"));
    }
    if (reading.earlyLastPointBit.count > 0) {
        warn(reading, "the last-point bit (0x80) is set before a frame's last point: " +
                          firstAt(reading.earlyLastPointBit, "point") +
                          "; readers that stop there lose the points behind it");
    }
    if (reading.missingLastPointBit.count > 0) {
        note(reading, "the last point of a frame lacks the last-point bit (0x80): " +
                          firstAt(reading.missingLastPointBit, "frame") +
                          "; readers that look for it to end a frame may run on");
    }
    if (reading.colourIndexes.count > 0) {
        warn(reading, "colour indexes beyond the palette of " +
                          std::to_string(reading.palette.size()) +
                          " colours, drawn white: " + firstAt(reading.colourIndexes, "point"));
    }
    if (reading.frameNumbers.count > 0) {
        const Tally& numbers = reading.frameNumbers;
        warn(reading, "frame numbers don't count from 0 in steps of 1: frame " +
                          std::to_string(numbers.firstFrame) + " is numbered " +
                          std::to_string(wordAt(reading.bytes, numbers.firstOffset)) +
                          ", at offset " + std::to_string(numbers.firstOffset) +
                          (numbers.count > 1 ? ", and " + counted(numbers.count, "frame") +
                                                   " in all are out of place"
                                             : std::string()));
    }
    const auto wrongTotal = std::find_if(reading.totals.begin(), reading.totals.end(),
                                         [frames](std::uint16_t total) { return total != frames; });
    if (wrongTotal != reading.totals.end()) {
        warn(reading, "total frames is " + std::to_string(*wrongTotal) + " in " +
                          counted(static_cast<std::size_t>(std::count(
                                      reading.totals.begin(), reading.totals.end(), *wrongTotal)),
                                  "header") +
                          ", but the file holds " + counted(frames, "frame"));
    }
    if (frames > 0 && reading.oneProjector && reading.firstProjector != 0) {
        warn(reading, "every frame is for projector " + std::to_string(reading.firstProjector) +
                          ": a file for one projector should say 0, and a reader that asks "
                          "for projector 0 may find nothing");
    }
}

} // namespace

const std::array<Rgb, 64>& defaultPalette()
{
    static const std::array<Rgb, 64> palette = {{
        {255, 0, 0},     {255, 16, 0},    {255, 32, 0},    {255, 48, 0},    {255, 64, 0},
        {255, 80, 0},    {255, 96, 0},    {255, 112, 0},   {255, 128, 0},   {255, 144, 0},
        {255, 160, 0},   {255, 176, 0},   {255, 192, 0},   {255, 208, 0},   {255, 224, 0},
        {255, 240, 0},   {255, 255, 0},   {224, 255, 0},   {192, 255, 0},   {160, 255, 0},
        {128, 255, 0},   {96, 255, 0},    {64, 255, 0},    {32, 255, 0},    {0, 255, 0},
        {0, 255, 36},    {0, 255, 73},    {0, 255, 109},   {0, 255, 146},   {0, 255, 182},
        {0, 255, 219},   {0, 255, 255},   {0, 227, 255},   {0, 198, 255},   {0, 170, 255},
        {0, 142, 255},   {0, 113, 255},   {0, 85, 255},    {0, 56, 255},    {0, 28, 255},
        {0, 0, 255},     {32, 0, 255},    {64, 0, 255},    {96, 0, 255},    {128, 0, 255},
        {160, 0, 255},   {192, 0, 255},   {224, 0, 255},   {255, 0, 255},   {255, 32, 255},
        {255, 64, 255},  {255, 96, 255},  {255, 128, 255}, {255, 160, 255}, {255, 192, 255},
        {255, 224, 255}, {255, 255, 255}, {255, 224, 224}, {255, 192, 192}, {255, 160, 160},
        {255, 128, 128}, {255, 96, 96},   {255, 64, 64},   {255, 32, 32},
    }};
    return palette;
}

IldaFile readIlda(std::string_view bytes, std::size_t wantedFrame)
{
    Reading reading;
    reading.bytes = bytes;
    reading.wantedFrame = wantedFrame;
    reading.palette.assign(defaultPalette().begin(), defaultPalette().end());
    std::optional<std::size_t> offset = 0;
    while (offset) {
        offset = readSection(reading, *offset);
    }
    if (!reading.file.error.empty()) {
        return std::move(reading.file);
    }
    sumUp(reading);
    if (reading.file.frameCount < wantedFrame) {
        reading.file.error =
            "no frame " + std::to_string(wantedFrame) + ": the file holds " +
            (reading.file.frameCount == 0
                 ? std::string("no frame (a header of 0 records, as a frame of no points "
                               "would have, is the closing header)")
                 : counted(reading.file.frameCount, "frame"));
    }
    return std::move(reading.file);
}
