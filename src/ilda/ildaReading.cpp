/*
 * Reads ILDA data from a stream or from memory, hands its frames and palettes to a sink and
 * gathers what is odd about the data as findings. readIlda calls readSection until it says stop;
 * each call takes a header, then its records, and passes them to takeFrame or takePalette, with
 * one Reader holding the palette in force and the counts. Findings that can recur are tallied and
 * added to the list by sumUp once the frame count is known. Bytes in memory can also be read in
 * parts: nextIldaPart cuts them between sections, readIldaPart reads one part, and IldaPartsJoined
 * must be given the results in file order before its reading is taken. describe turns a finding
 * into text.
 */
#include "ildaReading.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <tuple>

namespace {

constexpr std::size_t headerSize = 32;
// A colour index is one byte, so a point can't address a colour behind the 256th.
constexpr std::size_t largestPalette = 256;

// High byte first. The result is unsigned, so coordinates are cast to a signed type by the caller:
// the bytes 0xFF 0x38 give 65336, which as a 16-bit signed value is -200.
std::uint16_t wordAt(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// A name field: ASCII, padded with blanks or NULs, which are taken off.
std::string trimmedName(std::string name)
{
    // Cut at the first NUL, so whatever stands behind it in the field goes too, even if it isn't
    // NUL.
    name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
    // For a name of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0: the whole
    // string is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

// Header bytes 8 to 15 and 16 to 23. The fields are kept twice: as they stand, with their padding,
// and trimmed for use as text.
void takeNames(IldaNames& names, const unsigned char* header)
{
    names.nameField.assign(reinterpret_cast<const char*>(header + 8), 8);
    names.companyField.assign(reinterpret_cast<const char*>(header + 16), 8);
    names.name = trimmedName(names.nameField);
    names.company = trimmedName(names.companyField);
}

// Up to size bytes into data; fewer only at the end of the input or on a
// read error, which the stream's error indicator tells.
std::size_t take(IldaInput& input, unsigned char* data, std::size_t size)
{
    // Bytes read ahead come first, as they stood before what the stream gives next. startIldaFile
    // relies on this: it takes the first header out of the stream and never rewinds.
    std::size_t got = std::min(size, input.readAhead.size());
    if (got > 0) {
        const auto ahead = input.readAhead.begin();
        std::transform(ahead, ahead + static_cast<std::ptrdiff_t>(got), data,
                       [](char c) { return static_cast<unsigned char>(c); });
        input.readAhead.erase(0, got);
    }
    if (input.file != nullptr) {
        // No read once the bytes ahead were enough. Otherwise fread fills up behind them, and a
        // short count means the end or an error.
        got += got < size ? std::fread(data + got, 1, size - got, input.file) : 0;
    } else {
        const std::size_t more = std::min(size - got, input.bytes.size());
        std::memcpy(data + got, input.bytes.data(), more);
        input.bytes.remove_prefix(more);
        got += more;
    }
    // The offset moves with every byte given out, whatever its source. All offsets in findings
    // rest on it, so bytes must not leave the input without being counted here or by the caller
    // that removes them.
    input.offset += got;
    return got;
}

// The next size bytes, or fewer at the end of the input or on a read error:
// where they stand in memory, else read into store.
struct Taken {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};
// For a stream the result points into store and holds only until store is next resized or
// refilled; for memory it points into the caller's bytes and store stays unused.
Taken takeInPlace(IldaInput& input, std::vector<unsigned char>& store, std::size_t size)
{
    if (input.file != nullptr) {
        // The store gets the full size even if the input ends sooner; only the size in the result
        // tells how many of its bytes were read.
        store.resize(size);
        return {store.data(), take(input, store.data(), size)};
    }
    // readAhead is not consulted here. What startIldaFile puts there is one header at most, which
    // takeHeader has used up before any records are taken.
    const Taken taken{reinterpret_cast<const unsigned char*>(input.bytes.data()),
                      std::min(size, input.bytes.size())};
    input.bytes.remove_prefix(taken.size);
    input.offset += taken.size;
    return taken;
}

// The next header's bytes, or fewer at the end: where they stand in
// memory, else read into store.
Taken takeHeader(IldaInput& input, unsigned char* store)
{
    // The short way needs readAhead to be empty, or the header would be taken from behind bytes
    // that are still waiting. store must have room for headerSize bytes and outlive the result.
    if (input.file == nullptr && input.readAhead.empty()) {
        const Taken taken{reinterpret_cast<const unsigned char*>(input.bytes.data()),
                          std::min(headerSize, input.bytes.size())};
        input.bytes.remove_prefix(taken.size);
        input.offset += taken.size;
        return taken;
    }
    return {store, take(input, store, headerSize)};
}

// Reads the input to its end; gives how many bytes that was.
std::uint64_t passOver(IldaInput& input)
{
    std::uint64_t passed = 0;
    // A fixed chunk keeps the memory needed the same however long the rest of the input is.
    std::vector<unsigned char> chunk(65536);
    for (std::size_t got = 0; (got = take(input, chunk.data(), chunk.size())) > 0;) {
        passed += got;
    }
    return passed;
}

// The findings that may recur in every header or point, in the order they
// are said: each counted, and kept with where it first occurs.
constexpr std::array<IldaFindingKind, 7> tallied = {IldaFindingKind::reservedHeaderBytes,
                                                    IldaFindingKind::reservedBitsSet,
                                                    IldaFindingKind::earlyLastPointBit,
                                                    IldaFindingKind::missingLastPointBit,
                                                    IldaFindingKind::colourIndexBeyondPalette,
                                                    IldaFindingKind::largePalette,
                                                    IldaFindingKind::frameNumbers};
// Reader binds its Tally members to tallies by position, and startedCounts sets the kinds by the
// same positions. Adding or moving a kind means changing the list above and those members
// together.
static_assert(tallied.size() == std::tuple_size_v<decltype(IldaPartReading::tallies)>);

// The frame count starts at the frames before, not at 0, so that a part numbers its frames as the
// whole file does: with 10 frames before, the first one read is frame 11.
IldaPartReading startedCounts(std::size_t framesBefore)
{
    IldaPartReading counts;
    counts.framesBefore = framesBefore;
    counts.reading.frameCount = framesBefore;
    for (std::size_t i = 0; i < tallied.size(); ++i) {
        counts.tallies[i].kind = tallied[i];
        // Set outright, since sumUp reports each tally whose count is above 0 and Tally::add takes
        // 0 to mean that nothing was seen yet.
        counts.tallies[i].count = 0;
    }
    return counts;
}

// Counts one recurring finding in place. It holds a reference, so the count lands in the tallies
// of the Reader's counts and goes out with them.
struct Tally {
    IldaFinding& finding;
    // True for the first occurrence, whose numbers the caller then sets.
    bool add(std::uint64_t offset, std::size_t frame)
    {
        // The count goes up on each call, but only the call that finds it at 0 goes on to record
        // the place.
        if (finding.count++ > 0) {
            return false;
        }
        finding.offset = offset;
        finding.frame = frame;
        return true;
    }
};

// The state of one reading, shared by the functions below. Several members refer to others of the
// same object (reading and the tallies point into counts), so a copy would still write to the
// original's counts, and counts must stay declared before them to be built first.
struct Reader {
    // A part is read whole: a run the sink took could reach past its end,
    // into the part after, whose frames would then be counted twice.
    Reader(IldaInput& in, IldaSink& to, std::size_t framesBefore, bool part = false)
        : input(in), sink(to), needsPoints(to.needsPoints()), takesRecords(to.takesRecords()),
          takesKnownFrames(!part && to.takesKnownFrames() && in.file == nullptr &&
                           in.readAhead.empty()),
          counts(startedCounts(framesBefore))
    {
    }
    IldaInput& input;
    IldaSink& sink;
    // What the sink takes, asked once: not for each of millions of frames.
    bool needsPoints;
    bool takesRecords;
    // Only for bytes in memory with nothing read ahead: passKnownFrames skips by moving the view
    // of those bytes and has no way to skip in a stream.
    bool takesKnownFrames;
    IldaPartReading counts;
    IldaReading& reading = counts.reading;
    std::vector<Rgb> palette;               // in force
    // Empty while the default palette is in force, which describe uses to word the finding.
    std::optional<std::uint64_t> paletteAt; // of the section that set it
    IldaFrame frame;                        // reused from frame to frame
    // Its name and company fields as they stand, once a frame is read.
    std::optional<std::array<unsigned char, 16>> frameNames;
    std::vector<unsigned char> records; // of a section read from a stream
    // Points into records for a stream, else into the caller's bytes; replaced with each section.
    Taken section;                      // the records of the section read
    // The value of the last frame's total, mostly every frame's.
    std::pair<std::uint16_t, std::pair<std::size_t, std::size_t>*> lastTotal{0, nullptr};
    Tally reservedHeaderBytes{counts.tallies[0]};
    Tally reservedBitsSet{counts.tallies[1]};
    Tally earlyLastPointBit{counts.tallies[2]};
    Tally missingLastPointBit{counts.tallies[3]};
    Tally colourIndexes{counts.tallies[4]};
    Tally largePalettes{counts.tallies[5]};
    Tally frameNumbers{counts.tallies[6]};
    int readError = 0; // errno of a failed read
};

// True when the last read failed, whose error is then kept.
bool readFailed(Reader& reader)
{
    // Memory can't fail to be read, so the question only arises for a stream.
    if (reader.input.file == nullptr || std::ferror(reader.input.file) == 0) {
        return false;
    }
    // Taken before other library calls can change errno. readIlda later tells a failed reading by
    // this being other than 0.
    reader.readError = errno;
    return true;
}

IldaFinding findingAt(IldaFindingKind kind, std::uint64_t offset)
{
    IldaFinding finding;
    finding.kind = kind;
    finding.offset = offset;
    return finding;
}

IldaFinding damageAt(IldaDamage damage, std::uint64_t offset)
{
    IldaFinding finding = findingAt(IldaFindingKind::damage, offset);
    finding.damage = damage;
    return finding;
}

// Reading ends early here: the file before it stands.
void endAt(Reader& reader, const IldaFinding& finding)
{
    // Kept twice on purpose: in end, where frameError looks for why a frame is missing, and in
    // findings, where it stands in file order with the rest.
    reader.reading.end = finding;
    reader.reading.findings.push_back(finding);
}

// A lit point's colour index beyond the palette in force, at record i.
void indexBeyondPalette(Reader& reader, std::size_t i, std::size_t size, std::size_t statusAt)
{
    // The finding points at the index byte, one behind the status byte. In a format 1 frame at
    // offset 1000, with records of 6 bytes, record 2 starts at 1000 + 32 + 12 = 1044; its status
    // is at 1048 and its index at 1049.
    const std::uint64_t at = reader.frame.offset + headerSize + i * size;
    if (reader.colourIndexes.add(at + statusAt + 1, reader.frame.index)) {
        reader.colourIndexes.finding.colours = reader.palette.size();
        reader.colourIndexes.finding.paletteAt = reader.paletteAt;
    }
}

// Each point of the section's records, in a format known at compile time so
// that the loop carries no test of it; made into the frame's points, or only
// looked at where the sink takes the records.
template <std::uint8_t format, bool makePoints>
void readPointsIn(Reader& reader, std::size_t count)
{
    // The template turns size, layout and kind of colour into constants. The caller must make sure
    // that the section holds count whole records of this size, as no bounds are checked in the
    // loop.
    constexpr std::size_t size = ildaRecordBytes(format);
    constexpr bool threeD = isThreeDFormat(format);
    constexpr bool indexed = isIndexedFormat(format);
    const std::size_t frameIndex = reader.frame.index;
    // The status byte stands right behind the coordinates.
    constexpr std::size_t statusAt = threeD ? 6 : 4;
    // The vector belongs to the reused frame, so its memory is kept from one frame to the next.
    // Where no points are made it is emptied, so that points of an earlier frame don't linger.
    std::vector<IldaPoint>& points = reader.frame.points;
    // Most frames of a show are as long as the one before: no call then.
    if (const std::size_t made = makePoints ? count : 0; points.size() != made) {
        points.resize(made);
    }
    const unsigned char* record = reader.section.data;
    for (std::size_t i = 0; i < count; ++i, record += size) {
        const std::uint8_t status = record[statusAt];
        if constexpr (makePoints) {
            IldaPoint& point = points[i];
            point.x = static_cast<std::int16_t>(wordAt(record));
            point.y = static_cast<std::int16_t>(wordAt(record + 2));
            point.z = threeD ? static_cast<std::int16_t>(wordAt(record + 4)) : std::int16_t{0};
            point.status = status;
            if constexpr (indexed) {
                point.index = record[statusAt + 1];
                // The palette may hold fewer colours than an index can name: with the 64 default
                // ones, index 63 is the last that has a colour.
                if (point.index < reader.palette.size()) {
                    point.colour = reader.palette[point.index];
                } else {
                    // Drawn white, as many readers do; only lit points show it.
                    point.colour = {255, 255, 255};
                    if (point.lit()) {
                        indexBeyondPalette(reader, i, size, statusAt);
                    }
                }
            } else {
                point.index = 0;
                // The file stores blue, green, red behind the status byte, so the bytes are read
                // back to front to give red, green, blue.
                point.colour = {record[statusAt + 3], record[statusAt + 2], record[statusAt + 1]};
            }
        } else if constexpr (indexed) {
            // The same check as above for a sink that takes records. No point was made that could
            // be asked whether it is lit, so the blanking bit is tested directly.
            if (record[statusAt + 1] >= reader.palette.size() && (status & blankingBit) == 0) {
                indexBeyondPalette(reader, i, size, statusAt);
            }
        }
        const bool last = i + 1 == count;
        const bool lastBit = (status & lastPointBit) != 0;
        // The usual point ends here: no reserved bits, and the last-point bit set on the last
        // record and on no other. Comparing last with lastBit covers both ways of getting that bit
        // wrong; the lines below sort out which it was.
        if ((status & reservedStatusBits) == 0 && last == lastBit) {
            continue;
        }
        // The offset of the status byte, which all three findings below are about. One byte can
        // cause two of them, such as reserved bits and a missing last-point bit.
        const std::uint64_t at = reader.frame.offset + headerSize + i * size + statusAt;
        if ((status & reservedStatusBits) != 0) {
            reader.reservedBitsSet.add(at, frameIndex);
        }
        if (last && !lastBit) {
            reader.missingLastPointBit.add(at, frameIndex);
        }
        if (!last && lastBit) {
            reader.earlyLastPointBit.add(at, frameIndex);
        }
    }
}

// Picks the loop for a format known only at run time, once per frame instead of once per point.
template <bool makePoints>
void readPointsIn(Reader& reader, std::uint8_t format, std::size_t count)
{
    switch (format) {
    case 0:
        readPointsIn<0, makePoints>(reader, count);
        break;
    case 1:
        readPointsIn<1, makePoints>(reader, count);
        break;
    case 4:
        readPointsIn<4, makePoints>(reader, count);
        break;
    // Stands for format 5. readSection sends format 2 to takePalette and ends at format 3 or at a
    // format without a record size, so none of those gets here.
    default:
        readPointsIn<5, makePoints>(reader, count);
        break;
    }
}

// The count of frames a total is said in, and the first of them.
std::pair<std::size_t, std::size_t>& totalEntry(Reader& reader, std::uint16_t value)
{
    // The null test matters for the first frame: the kept value starts as 0, which is also a total
    // a header may give. Keeping a pointer to the entry relies on entries not moving when others
    // are added, as holds for std::map.
    if (reader.lastTotal.second == nullptr || reader.lastTotal.first != value) {
        reader.lastTotal = {value, &reader.counts.totals[value]};
    }
    return *reader.lastTotal.second;
}

void takeFrame(Reader& reader, const unsigned char* header, std::size_t count,
               std::size_t recordBytes)
{
    IldaFrame& frame = reader.frame;
    // Frames count from 1 across the whole file, and takeFrame is reached only with a section that
    // was read whole, so a cut frame is not counted.
    const std::size_t index = ++reader.reading.frameCount;
    frame.index = index;
    frame.format = header[7];
    // Most shows name every frame alike: the names kept stand.
    if (!reader.frameNames || std::memcmp(reader.frameNames->data(), header + 8, 16) != 0) {
        takeNames(frame, header);
        reader.frameNames.emplace();
        std::memcpy(reader.frameNames->data(), header + 8, 16);
    }
    frame.number = wordAt(header + 26);
    frame.total = wordAt(header + 28);
    frame.projector = header[30];
    // The header numbers frames from 0 while index starts at 1, so frame 3 should carry number 2.
    // The offset is that of the number field, at header byte 26.
    if (frame.number != index - 1 && reader.frameNumbers.add(frame.offset + 26, index)) {
        reader.frameNumbers.finding.frameNumber = frame.number;
    }
    // In this pair, first is the index of the first frame that gives the total and second is how
    // many frames give it.
    auto& total = totalEntry(reader, frame.total);
    if (total.second++ == 0) {
        total.first = index;
    }
    // The first frame of this reading, which in a part is not frame 1. Later frames are held
    // against its projector, and one that differs settles the matter for good.
    if (index == reader.counts.framesBefore + 1) {
        reader.counts.firstProjector = frame.projector;
    } else if (frame.projector != reader.counts.firstProjector) {
        reader.counts.oneProjector = false;
    }
    // Both views look into the input's bytes or into buffers that are reused for the next section.
    // With a stream they hold only during the call to the sink, which must copy what it wants to
    // keep.
    frame.header = {reinterpret_cast<const char*>(header), headerSize};
    frame.records = {reinterpret_cast<const char*>(reader.section.data), count * recordBytes};
    // Three degrees of work. Without a need for points the records aren't looked at, so no
    // findings about status bits or colour indexes arise; a sink that takes records gets them
    // checked but no points; otherwise points are made and checked in one pass.
    if (!reader.needsPoints) {
        frame.points.clear();
    } else if (reader.takesRecords) {
        readPointsIn<false>(reader, frame.format, count);
    } else {
        readPointsIn<true>(reader, frame.format, count);
    }
    reader.sink.frame(frame);
}

void takePalette(Reader& reader, std::uint64_t offset, const unsigned char* header,
                 std::size_t count)
{
    // A palette belongs to no frame, so the finding names the frame that would come next. Only the
    // first such palette's number of colours is kept.
    if (count > largestPalette && reader.largePalettes.add(offset, reader.reading.frameCount + 1)) {
        reader.largePalettes.finding.colours = count;
    }
    IldaPalette palette;
    palette.offset = offset;
    takeNames(palette, header);
    palette.number = wordAt(header + 26);
    palette.projector = header[30];
    // Three bytes per colour: red, green, blue. Colours beyond 256 are left out, but readSection
    // has already taken the whole section, so the next header is still found in its place.
    for (std::size_t i = 0; i < std::min(count, largestPalette); ++i) {
        const unsigned char* colour = reader.section.data + 3 * i;
        palette.colours.push_back({colour[0], colour[1], colour[2]});
    }
    // Replaces the palette in force entirely. After a palette of 8 colours, index 8 is beyond it
    // even if an earlier palette was longer. paletteAt has to change along with it.
    reader.palette = palette.colours;
    reader.paletteAt = offset;
    reader.sink.palette(palette);
}

// The frames the sink has taken from here on are counted and passed over.
void passKnownFrames(Reader& reader)
{
    // Asked again at each new offset, as the sink may know several runs in a row; an answer of 0
    // frames ends the loop and normal reading goes on from there.
    for (IldaKnownFrames known; (known = reader.sink.knownFrom(reader.input.offset)).frames > 0;) {
        // Held to the bytes that are left, since remove_prefix must not be given more than the
        // view holds.
        const auto bytes = static_cast<std::size_t>(
            std::min<std::uint64_t>(known.bytes, reader.input.bytes.size()));
        reader.input.bytes.remove_prefix(bytes);
        reader.input.offset += bytes;
        // Frames passed over still count, so that the next one read gets its right index and its
        // number is checked against the right value.
        reader.reading.frameCount += known.frames;
    }
}

// Reads the section whose header starts at the input's offset; false where
// reading ends (the closing header, the end of the file, damage).
bool readSection(Reader& reader)
{
    // Has to come before the offset is noted, so that the offset is that of the header really
    // read.
    if (reader.takesKnownFrames) {
        passKnownFrames(reader);
    }
    const std::uint64_t offset = reader.input.offset;
    unsigned char store[headerSize];
    const Taken taken = takeHeader(reader.input, store);
    const unsigned char* const header = taken.data;
    const std::size_t got = taken.size;
    // Asked before the number of bytes is judged: a failed read also gives too few, and would
    // otherwise be reported as a file that was cut short.
    if (readFailed(reader)) {
        return false;
    }
    // The input ended exactly where a header could start. An empty input, at offset 0, goes on to
    // the signature test instead and is reported as not being ILDA.
    if (got == 0 && offset > 0) {
        reader.reading.findings.push_back(findingAt(IldaFindingKind::noClosingHeader, offset));
        return false;
    }
    // What there is of the signature matches: the header may only be cut short.
    const bool startsAsHeader =
        got >= ildaSignature.size()
            ? std::memcmp(header, ildaSignature.data(), ildaSignature.size()) == 0
            : got > 0 && std::memcmp(header, ildaSignature.data(), got) == 0;
    // With a few bytes at the end, such as "IL", the part that is there matches and the case falls
    // to the cut header below. Anything else is either no ILDA file at all, when it stands at the
    // very start, or damage behind sections that were read.
    if (!startsAsHeader) {
        if (offset == 0) {
            reader.reading.error = findingAt(IldaFindingKind::notIlda, 0);
            return false;
        }
        IldaFinding damage = damageAt(IldaDamage::notAHeader, offset);
        // The bytes already taken as a would-be header belong to those passed over, so they are
        // added to the rest.
        damage.bytes = got + passOver(reader.input);
        endAt(reader, damage);
        return false;
    }
    if (got < headerSize) {
        IldaFinding damage = damageAt(IldaDamage::cutHeader, offset);
        damage.bytes = got;
        endAt(reader, damage);
        return false;
    }
    // Checked before the kind of section is known, so palettes and the closing header are counted
    // too. The frame given is the next one, as this section isn't counted yet.
    if (header[4] != 0 || header[5] != 0 || header[6] != 0 || header[31] != 0) {
        reader.reservedHeaderBytes.add(offset, reader.reading.frameCount + 1);
    }
    const std::uint8_t format = header[7];
    const std::size_t count = wordAt(header + 24);
    // A header of no records ends the file, whatever its format says.
    if (count == 0) {
        reader.reading.closingTotal = wordAt(header + 28);
        IldaNames names;
        takeNames(names, header);
        reader.reading.closingNames = names;
        reader.reading.closingFormat = format;
        // Whatever follows is read only to be counted. The finding carries the offset of the
        // closing header, not that of the first byte behind it.
        const std::uint64_t after = passOver(reader.input);
        if (after > 0) {
            IldaFinding finding = findingAt(IldaFindingKind::bytesAfterClosingHeader, offset);
            finding.bytes = after;
            reader.reading.findings.push_back(finding);
        }
        return false;
    }
    if (format == 3) {
        endAt(reader, findingAt(IldaFindingKind::format3Section, offset));
        return false;
    }
    // A size of 0 means the format has no known records. Without it the place of the next header
    // can't be worked out, so reading can't skip the section and has to end.
    const std::size_t size = ildaRecordBytes(format);
    if (size == 0) {
        IldaFinding damage = damageAt(IldaDamage::unknownFormat, offset);
        damage.format = format;
        endAt(reader, damage);
        return false;
    }
    // count is at most 65535 and a record a few bytes long, so the product stays far within range.
    reader.section = takeInPlace(reader.input, reader.records, count * size);
    if (readFailed(reader)) {
        return false;
    }
    // Some records may be whole, but the section is dropped as one: neither the sink nor the frame
    // count sees it. The input's offset stands at the end of the data by now, which is what the
    // finding gives as the file's end.
    if (reader.section.size < count * size) {
        IldaFinding damage = damageAt(IldaDamage::cutRecord, offset);
        damage.cut = {count, size, reader.input.offset};
        endAt(reader, damage);
        return false;
    }
    if (format == 2) {
        takePalette(reader, offset, header, count);
    } else {
        // takeFrame and the loops over points work out their offsets from this field, so it must
        // be set first.
        reader.frame.offset = offset;
        takeFrame(reader, header, count, size);
    }
    return true;
}

// The findings that recur, each said once, after the whole file is read.
void sumUp(IldaPartReading& counts)
{
    // Adds to the findings each time it is called, so it may run only once on the same counts, and
    // only when frameCount is final, as the totals are compared with it.
    std::vector<IldaFinding>& findings = counts.reading.findings;
    const std::size_t frames = counts.reading.frameCount;
    std::copy_if(counts.tallies.begin(), counts.tallies.end(), std::back_inserter(findings),
                 [](const IldaFinding& tally) { return tally.count > 0; });
    IldaFinding totals = findingAt(IldaFindingKind::totalFrames, 0);
    totals.frames = frames;
    totals.count = 0;
    std::vector<std::pair<std::size_t, std::pair<std::uint16_t, std::size_t>>> byFirst;
    // Only totals that differ from the real count are kept. Sorting by the frame each first occurs
    // in lists them in file order, not by value: 3 frames that say 5, 3 and 4 give 5, then 4, with
    // a count of 2 headers.
    for (const auto& [value, where] : counts.totals) {
        if (value != frames) {
            byFirst.push_back({where.first, {value, where.second}});
        }
    }
    std::sort(byFirst.begin(), byFirst.end());
    for (const auto& [first, total] : byFirst) {
        totals.totals.push_back(total);
        totals.count += total.second;
    }
    if (!totals.totals.empty()) {
        // The sort put the earliest frame with a wrong total in front, and there is at least one
        // entry here.
        totals.frame = byFirst.front().first;
        findings.push_back(totals);
    }
    // Needs at least one frame: without any, no projector was ever compared and oneProjector says
    // nothing.
    if (frames > 0 && counts.oneProjector && counts.firstProjector != 0) {
        IldaFinding projector = findingAt(IldaFindingKind::oneProjectorNotZero, 0);
        projector.projector = counts.firstProjector;
        findings.push_back(projector);
    }
}

// Gives "1 point" but "0 points" and "2 points". The word must be one whose plural just takes an
// s.
std::string counted(std::uint64_t n, const std::string& what)
{
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Starts with a blank, so it can be put straight behind a word or a comma; the texts below count
// on that.
std::string atOffset(std::uint64_t offset)
{
    return " at offset " + std::to_string(offset);
}

// Where a tallied finding occurs: "frame 2, at offset 40", or with more
// than one "3 points, the first in frame 2 at offset 40".
std::string firstAt(const IldaFinding& finding, const std::string& what)
{
    const std::string where =
        "frame " + std::to_string(finding.frame) + "," + atOffset(finding.offset);
    return finding.count == 1 ? where : counted(finding.count, what) + ", the first in " + where;
}

std::string describeDamage(const IldaFinding& finding)
{
    const std::string at = atOffset(finding.offset);
    switch (finding.damage) {
    case IldaDamage::cutHeader:
        return "cut inside a header: " + counted(finding.bytes, "byte") + at +
               ", where a header has 32";
    case IldaDamage::cutRecord: {
        const IldaCut& cut = finding.cut;
        // Counts from 1. With a header at offset 100, records of 8 bytes and the file's end at
        // 150, 18 bytes of records are there: 18 / 8 + 1 = 3, so the file ends in record 3. If it
        // ends right behind a record, the number is that of the first one missing.
        const std::uint64_t cutRecord =
            (cut.fileEnd - finding.offset - headerSize) / cut.recordSize + 1;
        return "cut inside a record: the header" + at + " announces " +
               counted(cut.records, "record") + " of " + std::to_string(cut.recordSize) +
               " bytes, and the file ends at offset " + std::to_string(cut.fileEnd) +
               ", in record " + std::to_string(cutRecord);
    }
    case IldaDamage::notAHeader:
        return "no ILDA header" + at + ", where the section before it ends: " +
               (finding.bytes == 1
                    ? std::string("the 1 byte from there on is")
                    : "the " + counted(finding.bytes, "byte") + " from there on are") +
               " passed over";
    case IldaDamage::unknownFormat:
        return "unknown format " + std::to_string(finding.format) + " in the header" + at +
               ": reading ends there";
    case IldaDamage::none:
        break;
    }
    return "";
}

std::string decimal(double value, int digits)
{
    // snprintf never writes past the buffer and always closes the text with a NUL; a longer number
    // would be cut.
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// "frame 3: 600 points take 20.00 ms to scan at 30000 points a second, so it
// is redrawn 50.0 times a second"
std::string describeScan(const IldaFinding& finding)
{
    const IldaScan& scan = finding.scan;
    // Both values serve as divisors, so neither may be 0. A frame read here has at least one
    // point, because a header of 0 records closes the file. The casts keep the division from being
    // one of whole numbers, which would give 0 for most frames.
    const double seconds = static_cast<double>(scan.points) / static_cast<double>(scan.scanRate);
    const double redraws = static_cast<double>(scan.scanRate) / static_cast<double>(scan.points);
    const std::string time =
        seconds < 1 ? decimal(seconds * 1000, 2) + " ms" : decimal(seconds, 2) + " s";
    // Fewer decimals as the rate grows: 7.5 gives "7.50", 50 gives "50.0" and 120 gives "120".
    const std::string often = decimal(redraws, redraws < 10    ? 2
                                               : redraws < 100 ? 1
                                                               : 0) +
                              " times a second";
    std::string text = "frame " + std::to_string(finding.frame) + ": " +
                       counted(scan.points, "point") + (scan.points == 1 ? " takes " : " take ") +
                       time + " to scan at " + std::to_string(scan.scanRate) +
                       " points a second, so it is redrawn " + often;
    // Both kinds share the text up to here; only a frame that flickers gets the advice on how many
    // points to keep under.
    if (finding.kind == IldaFindingKind::flickers) {
        text += "; it flickers; at " + std::to_string(scan.scanRate) +
                " points a second keep a frame under " + std::to_string(scan.mostPoints) +
                " points";
    }
    return text;
}

std::string describeTotals(const IldaFinding& finding)
{
    // Names at most 8 totals and only counts the rest, so that a file with a different total in
    // each header doesn't give an endless line.
    constexpr std::size_t named = 8;
    std::string text = "total frames is ";
    for (std::size_t i = 0; i < finding.totals.size() && i < named; ++i) {
        if (i > 0) {
            // "and" comes only before the true last total. With 10 of them the loop stops after 8,
            // all joined by commas, and the text goes on with ", and 2 other values".
            text += i + 1 == finding.totals.size() ? " and " : ", ";
        }
        text += std::to_string(finding.totals[i].first) + " in " +
                counted(finding.totals[i].second, "header");
    }
    if (finding.totals.size() > named) {
        text += ", and " + counted(finding.totals.size() - named, "other value");
    }
    return text + ", but the file holds " + counted(finding.frames, "frame");
}

} // namespace

// A kind added later is no note unless it is listed here.
bool isNote(const IldaFinding& finding)
{
    return finding.kind == IldaFindingKind::missingLastPointBit ||
           finding.kind == IldaFindingKind::scanTime;
}

std::string describe(const IldaFinding& finding)
{
    const std::string at = atOffset(finding.offset);
    // The switch has no default, which lets compilers warn about a kind without a case; such a
    // kind would give the empty text at the end.
    switch (finding.kind) {
    case IldaFindingKind::noClosingHeader:
        return "no closing header: the file ends after its last record, at offset " +
               std::to_string(finding.offset) +
               ", with no header of 0 records behind it; readers that read up to the closing "
               "header report the file as cut short or drop its last frame, while readers that "
               "go by each header's number of records accept it";
    case IldaFindingKind::reservedHeaderBytes:
        return "reserved header bytes (4 to 6 and 31) are not 0 in " +
               counted(finding.count, "header") + ", the first" + at;
    case IldaFindingKind::reservedBitsSet:
        return "reserved status bits (0 to 5) are set: " + firstAt(finding, "point");
    case IldaFindingKind::earlyLastPointBit:
        return "the last-point bit (0x80) is set before a frame's last point: " +
               firstAt(finding, "point") + "; readers that stop there lose the points behind it";
    case IldaFindingKind::missingLastPointBit:
        return "the last point of a frame lacks the last-point bit (0x80): " +
               firstAt(finding, "frame") + "; readers that look for it to end a frame may run on";
    case IldaFindingKind::colourIndexBeyondPalette:
        // Without a paletteAt the default palette was in force. The number of colours and the
        // palette are those at the first occurrence, even if later ones concern another palette.
        return "colour indexes beyond the " +
               (finding.paletteAt ? "palette" + atOffset(*finding.paletteAt) + " of "
                                  : std::string("default palette of ")) +
               counted(finding.colours, "colour") +
               ", drawn white: " + firstAt(finding, "lit point");
    case IldaFindingKind::largePalette:
        return "a palette" + at + " has " + std::to_string(finding.colours) +
               " colours, of which only the first 256 are used" +
               (finding.count > 1
                    ? " (" + counted(finding.count, "palette") + " in all have more than 256)"
                    : std::string());
    case IldaFindingKind::frameNumbers:
        return "frame numbers don't count from 0 in steps of 1: frame " +
               std::to_string(finding.frame) + " is numbered " +
               std::to_string(finding.frameNumber) + "," + at +
               (finding.count > 1
                    ? ", and " + counted(finding.count, "frame") + " in all are out of place"
                    : std::string());
    case IldaFindingKind::totalFrames:
        return describeTotals(finding);
    case IldaFindingKind::oneProjectorNotZero:
        return "every frame is for projector " + std::to_string(finding.projector) +
               ": a file for one projector should say 0, and a reader that asks for projector 0 "
               "may find nothing";
    case IldaFindingKind::bytesAfterClosingHeader:
        return counted(finding.bytes, "byte") + " after the closing header" + at +
               (finding.bytes == 1 ? " is" : " are") + " passed over";
    case IldaFindingKind::format3Section:
        return "format 3 (an obsolete true-colour table)" + at +
               " can't be read: the rest of the file is passed over";
    case IldaFindingKind::damage:
        return describeDamage(finding);
    case IldaFindingKind::scanTime:
    case IldaFindingKind::flickers:
        return describeScan(finding);
    case IldaFindingKind::notIlda:
        return "not an ILDA file: it does not start with \"ILDA\"";
    case IldaFindingKind::readFailed:
        // The number kept from errno when the read failed, since errno itself may have changed by
        // now.
        return std::string("can't read: ") + std::strerror(finding.systemError);
    case IldaFindingKind::shortened:
        return "can't read: the file was shortened while it was read (it had " +
               counted(finding.bytes, "byte") + "); read it again once it is whole";
    case IldaFindingKind::noSuchFrame:
        return "no frame " + std::to_string(finding.wantedFrame) + ": the file holds " +
               (finding.frames == 0 ? std::string("no frame") : counted(finding.frames, "frame")) +
               (finding.afterFormat3 ? " before the format 3 section" + at
                : finding.frames == 0
                    ? " (a header of 0 records, as a frame of no points would have, is the "
                      "closing header)"
                    : std::string());
    }
    return "";
}

// The position is the colour index: 0 is red, 24 green, 40 blue and 56 white, so the order must
// not change. Built once, on the first call, and the reference stays good until the program ends.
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

// The stream is only borrowed: nothing here closes it. Offsets count from where it stands now.
IldaInput ildaFromFile(std::FILE* file)
{
    IldaInput input;
    input.file = file;
    return input;
}

// Holds a view, not a copy, so the bytes must outlive the input and the frames' views into them.
IldaInput ildaFromBytes(std::string_view bytes)
{
    IldaInput input;
    input.bytes = bytes;
    return input;
}

// Checks the first header before anything else is read. Those bytes stay in readAhead, so the same
// input can then go to readIlda, which starts with them; this works for a pipe too, as nothing is
// sought back.
std::optional<IldaFinding> startIldaFile(std::FILE* file, IldaInput& input)
{
    input = ildaFromFile(file);
    input.readAhead.resize(headerSize);
    const std::size_t got = std::fread(input.readAhead.data(), 1, headerSize, file);
    if (std::ferror(file) != 0) {
        IldaFinding failure = findingAt(IldaFindingKind::readFailed, got);
        failure.systemError = errno;
        input.readAhead.clear();
        return failure;
    }
    // Shrunk to what was really read, or zero bytes that were never in the file would be taken for
    // part of it.
    input.readAhead.resize(got);
    // The first header alone, read as the whole reading reads it.
    struct Nowhere final : IldaSink {
        void frame(const IldaFrame& /*frame*/) override {}
    } nowhere;
    // A second input that only views the bytes ahead, so the trial reading uses up its own view
    // and leaves input untouched.
    IldaInput start = ildaFromBytes(input.readAhead);
    const IldaReading reading = readIlda(start, nowhere);
    // Only an error counts. A proper first header stands here without its records, so the trial
    // normally ends in a cut record, which says nothing about the file and is ignored.
    if (reading.error) {
        return reading.error;
    }
    // Shorter than a header: the file ends in it.
    return input.readAhead.size() < headerSize ? frameError(reading, 1) : std::nullopt;
}

IldaReading readIlda(IldaInput& input, IldaSink& sink)
{
    Reader reader(input, sink, 0);
    // Indexed frames that come before a palette section use these colours.
    reader.palette.assign(defaultPalette().begin(), defaultPalette().end());
    while (readSection(reader)) {
    }
    // A failed read outranks what was found until then. The offset is how far the input got.
    if (reader.readError != 0) {
        IldaFinding failure = findingAt(IldaFindingKind::readFailed, input.offset);
        failure.systemError = reader.readError;
        reader.reading.error = failure;
    }
    // After an error the counts cover only a piece of the file, so nothing is summed up from them.
    if (!reader.reading.error) {
        sumUp(reader.counts);
    }
    // reading is a reference into the Reader, so without the move the whole result would be
    // copied.
    return std::move(reader.reading);
}

namespace {

// A section that reading passes on from: a whole frame or palette.
std::size_t plainSectionBytes(std::string_view bytes, std::uint64_t at)
{
    // The length is tested first because the subtraction is unsigned: with fewer than 32 bytes it
    // would wrap to a huge number and let any offset through.
    if (bytes.size() < headerSize || at > bytes.size() - headerSize) {
        return 0;
    }
    const auto* header = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const std::size_t size = ildaRecordBytes(header[7]);
    const std::size_t count = wordAt(header + 24);
    const std::uint64_t records = bytes.size() - at - headerSize;
    // Mirrors the tests by which readSection goes on or ends, and the two must agree: 0 here means
    // that reading might end at this offset. A whole format 0 frame of 600 records gives 32 + 600
    // * 8 = 4832.
    if (std::memcmp(header, ildaSignature.data(), ildaSignature.size()) != 0 || size == 0 ||
        count == 0 || count * size > records) {
        return 0;
    }
    return headerSize + count * size;
}

} // namespace

// Cuts off the part that follows after, looking at headers only. Each result is passed in again as
// after to get the next one, until a part has last set.
IldaPart nextIldaPart(std::string_view bytes, const IldaPart& after, std::size_t weight)
{
    IldaPart part;
    part.begin = after.end;
    // Frames and palette are carried on from part to part, which is what lets a part be read
    // without the ones before it.
    part.framesBefore = after.framesBefore + after.frames;
    part.paletteAt = after.paletteAtEnd;
    part.paletteAtEnd = after.paletteAtEnd;
    std::uint64_t at = part.begin;
    std::size_t held = 0;
    for (std::size_t taken = 0; (taken = plainSectionBytes(bytes, at)) > 0;) {
        const auto* header = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        if (header[7] == 2) {
            // Noted for the following part. This part's own paletteAt stays as it was at its
            // beginning, since it will meet this section itself.
            part.paletteAtEnd = at;
        } else {
            ++part.frames;
        }
        at += taken;
        // The weight is the records plus 1 for the header, so many tiny frames also fill a part.
        // With a weight of 1000, frames of 600 records bring 601 and then 1202: the part ends
        // after the second. Since the test comes after adding, a part holds at least one section
        // here, even with a weight of 0.
        held += wordAt(header + 24) + 1U;
        if (held >= weight) {
            part.end = at;
            return part;
        }
    }
    // Where reading ends: a part of its own, read to the end of the bytes.
    part.last = at == part.begin;
    // If sections were found first, they form a part of their own that isn't the last. The next
    // call then starts where reading ends, finds no section and gives the last part, with 0
    // frames.
    part.end = part.last ? bytes.size() : at;
    return part;
}

// Needs only the bytes and the part's description, not the result of another part. bytes must be
// the same data that nextIldaPart cut up.
IldaPartReading readIldaPart(std::string_view bytes, const IldaPart& part, IldaSink& sink)
{
    IldaInput input = ildaFromBytes(bytes.substr(part.begin, part.end - part.begin));
    // The view starts at 0, but offsets in findings have to be those in the whole data.
    input.offset = part.begin;
    Reader reader(input, sink, part.framesBefore, true);
    reader.palette.assign(defaultPalette().begin(), defaultPalette().end());
    if (part.paletteAt) {
        // The colours of the palette in force, which an earlier part read.
        const auto* header = reinterpret_cast<const unsigned char*>(bytes.data() + *part.paletteAt);
        // No length is checked because nextIldaPart sets paletteAt only to a section that stands
        // whole in the bytes. The limit of 256 matches takePalette.
        const std::size_t colours = std::min<std::size_t>(wordAt(header + 24), largestPalette);
        reader.palette.clear();
        for (std::size_t i = 0; i < colours; ++i) {
            const unsigned char* colour = header + headerSize + 3 * i;
            reader.palette.push_back({colour[0], colour[1], colour[2]});
        }
        reader.paletteAt = part.paletteAt;
    }
    // A part before the last ends where its sections do.
    while ((part.last || !input.bytes.empty()) && readSection(reader)) {
    }
    // Not summed up here: the totals must be compared with the frames of the whole file, which
    // only the joined counts know.
    return std::move(reader.counts);
}

IldaPartsJoined::IldaPartsJoined() : whole(startedCounts(0)) {}

// Parts have to be added in file order: the first occurrence of a finding, the first projector and
// the frame count are all taken on that understanding.
void IldaPartsJoined::add(const IldaPartReading& part)
{
    IldaReading& joined = whole.reading;
    // Noted before frameCount is changed below, as both projector fields depend on it.
    const bool framesBefore = joined.frameCount > 0;
    // A part without frames, such as the last, never set its projector and must not have a say.
    // Between parts the first projectors are compared too: one part all for 1 and the next all for
    // 2 each have one projector, but the whole doesn't.
    if (part.reading.frameCount > part.framesBefore) {
        whole.oneProjector = framesBefore ? whole.oneProjector && part.oneProjector &&
                                                part.firstProjector == whole.firstProjector
                                          : part.oneProjector;
        whole.firstProjector = framesBefore ? whole.firstProjector : part.firstProjector;
    }
    // Assigned, not added: the part's count already includes the frames before it.
    joined.frameCount = part.reading.frameCount;
    for (std::size_t i = 0; i < whole.tallies.size(); ++i) {
        IldaFinding& tally = whole.tallies[i];
        const std::size_t count = tally.count + part.tallies[i].count;
        // The first part with an occurrence gives the place and the numbers; later ones only add
        // to the count. The sum is worked out beforehand because this assignment overwrites the
        // count.
        if (tally.count == 0) {
            tally = part.tallies[i];
        }
        tally.count = count;
    }
    for (const auto& [value, where] : part.totals) {
        auto& total = whole.totals[value];
        // A new entry starts as 0 and 0, so a count of 0 means the total wasn't met before. This
        // must be tested before the count is added.
        total.first = total.second == 0 ? where.first : total.first;
        total.second += where.second;
    }
    // Where the reading ends.
    const IldaReading& ending = part.reading;
    joined.findings.insert(joined.findings.end(), ending.findings.begin(), ending.findings.end());
    joined.closingTotal = ending.closingTotal ? ending.closingTotal : joined.closingTotal;
    joined.closingNames = ending.closingNames ? ending.closingNames : joined.closingNames;
    // The format goes by whether closingNames is set, as readSection sets the two together.
    joined.closingFormat = ending.closingNames ? ending.closingFormat : joined.closingFormat;
    joined.end = ending.end ? ending.end : joined.end;
    // The first error stays, whatever later parts say.
    joined.error = joined.error ? joined.error : ending.error;
}

IldaReading IldaPartsJoined::reading() const
{
    // sumUp adds to the findings, so it works on a copy: whole stays as it is, and more parts can
    // be added or the reading asked for again.
    IldaPartReading counts = whole;
    if (!counts.reading.error) {
        sumUp(counts);
    }
    return std::move(counts.reading);
}

// Says why frame number wanted, counted from 1, can't be had, or nothing if it was read. The order
// of the tests matters: an error makes the counts worthless, while damage behind a frame that was
// read doesn't concern that frame.
std::optional<IldaFinding> frameError(const IldaReading& reading, std::size_t wanted)
{
    if (reading.error) {
        return reading.error;
    }
    if (wanted <= reading.frameCount) {
        return std::nullopt;
    }
    // The wanted frame may lie behind the damage, so the damage is the better answer than saying
    // there is no such frame.
    if (reading.end && reading.end->kind == IldaFindingKind::damage) {
        return reading.end;
    }
    IldaFinding missing;
    missing.kind = IldaFindingKind::noSuchFrame;
    missing.wantedFrame = wanted;
    missing.frames = reading.frameCount;
    missing.offset = reading.end ? reading.end->offset : 0;
    missing.afterFormat3 = reading.end.has_value(); // ended by a format 3 section
    return missing;
}
