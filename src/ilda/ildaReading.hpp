// Reading any ILDA file, section by section in one forward pass: each frame
// with its points' colours, each palette, and what in the file may trouble
// a reader. Memory stays that of one section, whatever the file's size, and
// a stream that can't seek (a pipe, standard input) reads as a file does.
#ifndef POINTS2ILDA_ILDA_READING_HPP
#define POINTS2ILDA_ILDA_READING_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// The signature every section header begins with, and so every ILDA file.
constexpr std::string_view ildaSignature = "ILDA";

// Status bits of a point record.
constexpr std::uint8_t lastPointBit = 0x80;
constexpr std::uint8_t blankingBit = 0x40;
constexpr std::uint8_t reservedStatusBits = 0x3F;

// What a section's format holds. The frame formats are 0 (3-D, indexed),
// 1 (2-D, indexed), 4 (3-D, true colour) and 5 (2-D, true colour); format 2
// is a palette.
constexpr bool isIndexedFormat(std::uint8_t format)
{
    return format == 0 || format == 1;
}

constexpr bool isThreeDFormat(std::uint8_t format)
{
    return format == 0 || format == 4;
}

constexpr bool isFrameFormat(std::uint8_t format)
{
    return format == 0 || format == 1 || format == 4 || format == 5;
}

// Bytes of one record by format; 0 for a format that is none of these: X
// and Y, Z in 3-D, then the status and the colour index (indexed) or blue,
// green and red; a palette's colour is red, green and blue.
constexpr std::size_t ildaRecordBytesByShape(std::uint8_t format)
{
    if (format == 2) {
        return 3;
    }
    return isFrameFormat(format) ? std::size_t{4} + (isThreeDFormat(format) ? 2U : 0U) +
                                       (isIndexedFormat(format) ? 2U : 4U)
                                 : 0;
}

// The same for every format byte, made once: it is asked at every section
// of a show of millions.
constexpr std::array<std::uint8_t, 256> ildaRecordSizesOfEveryFormat()
{
    std::array<std::uint8_t, 256> sizes{};
    for (std::size_t format = 0; format < sizes.size(); ++format) {
        sizes[format] =
            static_cast<std::uint8_t>(ildaRecordBytesByShape(static_cast<std::uint8_t>(format)));
    }
    return sizes;
}
inline constexpr std::array<std::uint8_t, 256> ildaRecordSizes = ildaRecordSizesOfEveryFormat();

constexpr std::size_t ildaRecordBytes(std::uint8_t format)
{
    return ildaRecordSizes[format];
}

struct IldaPoint {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0; // 0 in the 2-D formats
    std::uint8_t status = 0;
    std::uint8_t index = 0; // the colour index, in the indexed formats
    Rgb colour;             // from the palette in force, for the indexed formats
    bool lit() const { return (status & blankingBit) == 0; }
    bool operator==(const IldaPoint&) const = default;
};

// A header's name and company: the 8 bytes as they stand, and the text
// without its padding of blanks or NULs.
struct IldaNames {
    std::string nameField;
    std::string companyField;
    std::string name;
    std::string company;
};

struct IldaFrame : IldaNames {
    std::uint64_t offset = 0; // of its header
    std::size_t index = 0;    // its place among the file's frames, from 1
    std::uint8_t format = 0;
    std::uint16_t number = 0;
    std::uint16_t total = 0;
    std::uint8_t projector = 0;
    std::vector<IldaPoint> points;
    // The section's header and records as they stand in the file, for the
    // sink's call alone.
    std::string_view header;
    std::string_view records;
};

struct IldaPalette : IldaNames {
    std::uint64_t offset = 0; // of its header
    std::uint16_t number = 0;
    std::uint8_t projector = 0;
    std::vector<Rgb> colours; // at most 256: those a frame can use
};

// What a finding is about. Each kind's numbers are in the fields its
// comment names; the first occurrence's offset and frame, and count.
enum class IldaFindingKind : std::uint8_t {
    noClosingHeader,          // offset: where the file ends
    reservedHeaderBytes,      // count headers; offset: the first
    reservedBitsSet,          // reserved status bits set; count points
    earlyLastPointBit,        // count points
    missingLastPointBit,      // note; count frames; offset: the first's last status byte
    colourIndexBeyondPalette, // count lit points; colours, paletteAt
    largePalette,             // count palettes; colours: the first's
    frameNumbers,             // count frames out of place; frameNumber: the first's
    totalFrames,              // totals: each value that differs, with its headers; frames
    oneProjectorNotZero,      // projector
    bytesAfterClosingHeader,  // offset: the closing header; bytes
    format3Section,           // offset: its header; reading ends there
    damage,                   // see IldaDamage; reading ends there
    // What a projector makes of the frame drawn: scan.
    scanTime, // note: how long one scan takes, how often it is redrawn
    flickers, // redrawn fewer than 15 times a second
    // Only as errors.
    notIlda,     // the file does not start with a header
    readFailed,  // systemError
    noSuchFrame, // wantedFrame, frames; afterFormat3 where a format 3 section
                 // at offset ended the reading
    shortened,   // bytes: the file's size as its reading began, cut since
};

// How a file is damaged where reading ends.
enum class IldaDamage : std::uint8_t {
    none,
    cutHeader,     // offset: the header; bytes: of it there are
    cutRecord,     // offset: the header; cut
    notAHeader,    // offset: where a header should be; bytes: passed over
    unknownFormat, // offset: the header; format
};

// A section cut inside its records.
struct IldaCut {
    std::size_t records = 0;    // the header announces
    std::size_t recordSize = 0; // bytes of one record
    std::uint64_t fileEnd = 0;  // the offset where the file ends
    bool operator==(const IldaCut&) const = default;
};

// One scan of a frame by a projector.
struct IldaScan {
    std::size_t points = 0;
    std::uint32_t scanRate = 0; // points a second
    std::size_t mostPoints = 0; // the most a frame may have and not flicker
    bool operator==(const IldaScan&) const = default;
};

struct IldaFinding {
    IldaFindingKind kind{};
    IldaDamage damage = IldaDamage::none;
    std::uint64_t offset = 0;
    std::size_t frame = 0; // of the first occurrence, from 1; 0 where none
    std::size_t count = 1;
    // The numbers of one kind or another, as the kinds' comments say.
    std::uint64_t bytes = 0;
    std::size_t colours = 0;                // of a palette
    std::optional<std::uint64_t> paletteAt; // the offset of the palette in force; none
                                            // for the default palette
    std::uint16_t frameNumber = 0;          // as a header says it
    std::size_t frames = 0;                 // the frames the file holds
    std::size_t wantedFrame = 0;            // the frame asked for, from 1
    bool afterFormat3 = false;
    std::uint8_t projector = 0;
    std::uint8_t format = 0;
    IldaCut cut;
    IldaScan scan;
    int systemError = 0;                                       // errno
    std::vector<std::pair<std::uint16_t, std::size_t>> totals; // totalFrames
};

// A note rather than a warning: most readers don't mind.
bool isNote(const IldaFinding& finding);
// The finding's text, one line, without the program's name or level.
std::string describe(const IldaFinding& finding);

// Frames that a sink has taken itself, straight from the bytes in memory,
// which the reading passes over.
struct IldaKnownFrames {
    std::uint64_t bytes = 0;
    std::size_t frames = 0;
};

// What a program does with each section as it is read.
struct IldaSink {
    virtual ~IldaSink() = default;
    virtual void frame(const IldaFrame& frame) = 0;
    virtual void palette(const IldaPalette& /*palette*/) {}
    // Both asked once, as the reading begins.
    // False for a sink that wants only the sections' headers: its frames
    // come without points, and the reading then finds nothing of points.
    virtual bool needsPoints() const { return true; }
    // True for a sink that takes each frame's records as they stand rather
    // than its points: its frames come without points, but the reading
    // finds all it finds of points.
    virtual bool takesRecords() const { return false; }
    // True for a sink that takes runs of frames itself, where the input is
    // in memory: before each section it is then asked for the frames from
    // that offset on that it has taken, which the reading counts and
    // passes over, finding nothing of them.
    virtual bool takesKnownFrames() const { return false; }
    virtual IldaKnownFrames knownFrom(std::uint64_t /*offset*/) { return {}; }
};

// The bytes of an ILDA file, from a stream or from memory, read forward.
struct IldaInput {
    std::FILE* file = nullptr;
    std::string_view bytes; // or the bytes in memory still to come
    std::uint64_t offset = 0;
    std::string readAhead; // of file: bytes already taken from it, which come first
};
IldaInput ildaFromFile(std::FILE* file);
IldaInput ildaFromBytes(std::string_view bytes);

// Reads file as far as its first header, so that a program knows it is an
// ILDA file before it opens what it writes (which may be a FIFO that waits
// for a reader): gives the error the whole reading would end with where the
// first header already shows it (not an ILDA file, cut inside that header,
// a failed read), else nullopt. input then reads the whole file from its
// start, the bytes read ahead first.
std::optional<IldaFinding> startIldaFile(std::FILE* file, IldaInput& input);

struct IldaReading {
    std::size_t frameCount = 0;
    std::vector<IldaFinding> findings; // warnings and notes
    // What the closing header says of total frames, where there is one.
    std::optional<std::uint16_t> closingTotal;
    // Its name, company and format byte, kept by a program that rewrites it.
    std::optional<IldaNames> closingNames;
    std::uint8_t closingFormat = 0;
    // Why reading ended before the file did (damage or a format 3 section),
    // as it also stands among the findings.
    std::optional<IldaFinding> end;
    // Not an ILDA file, or a failed read: nothing can be trusted.
    std::optional<IldaFinding> error;
};

// The ILDA standard's default palette for indexed colours.
const std::array<Rgb, 64>& defaultPalette();

// Reads the whole file, giving each frame and palette to sink as it comes.
IldaReading readIlda(IldaInput& input, IldaSink& sink);

// A file in memory can be read in parts, each on a thread of its own: a part
// is a run of whole frame and palette sections, read as the reading of the
// whole file reads them there, and the parts' readings, joined in their
// order, give that reading. The last part is where the reading ends (at the
// closing header, damage or the end of the bytes), read as readIlda reads.
struct IldaPart {
    std::uint64_t begin = 0; // the offset of its first section
    std::uint64_t end = 0;   // of the section after its last
    std::size_t framesBefore = 0;
    std::size_t frames = 0;
    // The palette sections in force at its start and at its end; none for
    // the default palette.
    std::optional<std::uint64_t> paletteAt;
    std::optional<std::uint64_t> paletteAtEnd;
    bool last = false;
};

// The part of bytes after `after` (IldaPart{} for the first), found by a
// walk over its headers: up to the first section at which its records and
// sections reach weight.
IldaPart nextIldaPart(std::string_view bytes, const IldaPart& after, std::size_t weight);

// What the reading of one part counts, to be joined with the other parts'.
struct IldaPartReading {
    // frameCount: the file's frames up to the part's end; the rest where
    // the reading ends in the part.
    IldaReading reading;
    std::size_t framesBefore = 0;
    // The findings that recur, each with its first occurrence and its count.
    std::array<IldaFinding, 7> tallies{};
    // Total frames said by the headers: value, then its first frame and headers.
    std::map<std::uint16_t, std::pair<std::size_t, std::size_t>> totals;
    std::uint8_t firstProjector = 0; // of its first frame
    bool oneProjector = true;
};

// Reads part of bytes (a part nextIldaPart gave), giving each frame and
// palette in it to sink: every one, whether the sink takes known frames
// or not.
IldaPartReading readIldaPart(std::string_view bytes, const IldaPart& part, IldaSink& sink);

// The parts' readings, given in their order, joined.
class IldaPartsJoined {
public:
    IldaPartsJoined();
    void add(const IldaPartReading& part);
    // The reading of the whole file, once every part is added.
    IldaReading reading() const;

private:
    IldaPartReading whole;
};

// Why frame wanted (from 1) can't be had: nullopt when it was read. Damage
// in or before it is the reason itself.
std::optional<IldaFinding> frameError(const IldaReading& reading, std::size_t wanted);

#endif
