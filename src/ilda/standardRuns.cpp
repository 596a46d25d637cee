#include "standardRuns.hpp"

#include <algorithm>
#include <cstring>
#include <future>

namespace {

constexpr std::size_t headerBytes = 32;

std::uint16_t wordAt(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The records as the standard form has them: each status byte only the
// blanking bit, and the last-point bit on the last alone; in true colour a
// blanked point 0, 0, 0. Every record is looked at, with no branch, so that
// the loop runs at the memory's pace.
template <std::uint8_t format>
bool standardRecords(const unsigned char* records, std::size_t count)
{
    constexpr std::size_t size = ildaRecordBytes(format);
    constexpr std::size_t statusAt = isThreeDFormat(format) ? 6 : 4;
    constexpr unsigned notBlanking = static_cast<unsigned>(~blankingBit) & 0xFFU;
    unsigned wrong = 0;
    const unsigned char* status = records + statusAt;
    for (std::size_t i = 0; i < count; ++i, status += size) {
        const unsigned byte = i + 1 == count ? status[0] ^ lastPointBit : status[0];
        wrong |= byte & notBlanking;
        if constexpr (!isIndexedFormat(format)) {
            const unsigned blanked = 0U - ((byte >> 6) & 1U);
            wrong |= (static_cast<unsigned>(status[1]) | status[2] | status[3]) & blanked;
        }
    }
    return wrong == 0;
}

bool standardRecords(std::uint8_t format, const unsigned char* records, std::size_t count)
{
    switch (format) {
    case 0:
        return standardRecords<0>(records, count);
    case 1:
        return standardRecords<1>(records, count);
    case 4:
        return standardRecords<4>(records, count);
    default:
        return standardRecords<5>(records, count);
    }
}

// A section that can be read whole at offset: its bytes and whether it is
// a frame; nullopt where reading ends there (the closing header, the end,
// damage, a format 3 section).
struct Section {
    std::uint64_t bytes = 0;
    bool frame = false;
};
std::optional<Section> sectionAt(std::string_view file, std::uint64_t offset)
{
    if (offset + headerBytes > file.size()) {
        return std::nullopt;
    }
    const auto* header = reinterpret_cast<const unsigned char*>(file.data() + offset);
    const std::size_t count = wordAt(header + 24);
    const std::uint8_t format = header[7];
    const std::size_t size = ildaRecordBytes(format);
    if (std::memcmp(header, ildaSignature.data(), ildaSignature.size()) != 0 || count == 0 ||
        size == 0) {
        return std::nullopt;
    }
    const std::uint64_t bytes = headerBytes + std::uint64_t{count} * size;
    if (offset + bytes > file.size()) {
        return std::nullopt;
    }
    return Section{bytes, format != 2};
}

// Where a piece of a window begins: its offset, and the index of its first
// frame.
struct PieceStart {
    std::uint64_t offset = 0;
    std::size_t index = 0;
};

using Run = StandardRuns::Run;

// Adds run to runs: to the last, where it goes on from it alike; runs
// whose numbers are set only while short.
void addRun(std::vector<Run>& runs, const Run& run)
{
    if (!runs.empty()) {
        Run& last = runs.back();
        if (last.offset + last.bytes == run.offset && last.standing == run.standing &&
            (run.standing == FrameStanding::asIs || last.bytes < StandardRuns::mostToSet)) {
            last.bytes += run.bytes;
            last.frames += run.frames;
            return;
        }
    }
    runs.push_back(run);
}

// The runs of frames that stand between two piece starts.
std::vector<Run> runsIn(std::string_view file, PieceStart from, std::uint64_t end,
                        const StandardHeaders& rule)
{
    std::vector<Run> runs;
    std::size_t index = from.index;
    for (std::uint64_t at = from.offset; at < end;) {
        const std::optional<Section> section = sectionAt(file, at);
        if (!section) {
            break;
        }
        if (section->frame) {
            const auto* header = reinterpret_cast<const unsigned char*>(file.data() + at);
            const FrameStanding standing = frameStanding(header, index, rule);
            if (standing != FrameStanding::rewritten) {
                addRun(runs, {at, section->bytes, 1, standing});
            }
            ++index;
        }
        at += section->bytes;
    }
    return runs;
}

} // namespace

FrameStanding frameStanding(const unsigned char* header, std::size_t index,
                            const StandardHeaders& rule)
{
    if ((header[4] | header[5] | header[6] | header[31]) != 0 ||
        (rule.projector && header[30] != *rule.projector) ||
        !standardRecords(header[7], header + headerBytes, wordAt(header + 24))) {
        return FrameStanding::rewritten;
    }
    const auto number = static_cast<std::uint16_t>(std::min<std::size_t>(index - 1, 65535));
    return wordAt(header + 26) == number && wordAt(header + 28) == rule.total
               ? FrameStanding::asIs
               : FrameStanding::numbersSet;
}

StandardRuns::StandardRuns(std::string_view file, const StandardHeaders& rule, std::size_t jobs)
    : bytes(file), headers(rule)
{
    if (jobs > 1) {
        workers = std::make_unique<WorkerThreads>(jobs);
        walker = std::make_unique<WorkerThreads>(1);
    }
}

StandardRuns::~StandardRuns()
{
    if (ahead.valid()) {
        ahead.wait();
    }
}

Run StandardRuns::from(std::uint64_t offset, std::size_t index)
{
    if (!window || offset < window->start || offset >= window->end) {
        if (ahead.valid()) {
            Window looked = ahead.get();
            window = looked.start == offset ? std::move(looked) : lookAt(offset, index);
        } else {
            window = lookAt(offset, index);
        }
        next = 0;
        if (walker && !window->ended) {
            ahead = walker->start(
                [this, at = window->end, from = window->endIndex] { return lookAt(at, from); });
        }
    }
    const std::vector<Run>& runs = window->runs;
    while (next < runs.size() && runs[next].offset < offset) {
        ++next;
    }
    if (next == runs.size() || runs[next].offset != offset) {
        return {};
    }
    return runs[next++];
}

// Walks the headers of a window from offset, cut in pieces at frames, and
// finds the runs of each piece on a thread of its own.
StandardRuns::Window StandardRuns::lookAt(std::uint64_t offset, std::size_t index) const
{
    Window looked;
    looked.start = offset;
    const std::size_t pieces = workers ? std::max<std::size_t>(1, windowBytes / leastPiece) : 1;
    const std::uint64_t pieceBytes = windowBytes / pieces;
    std::vector<PieceStart> starts{{offset, index}};
    std::uint64_t at = offset;
    while (at - offset < windowBytes) {
        const std::optional<Section> section = sectionAt(bytes, at);
        if (!section) {
            looked.ended = true;
            break;
        }
        at += section->bytes;
        index += section->frame ? 1U : 0U;
        if (at - starts.back().offset >= pieceBytes && at - offset < windowBytes) {
            starts.push_back({at, index});
        }
    }
    // Where reading ends, nothing behind is looked at again.
    looked.end = looked.ended ? bytes.size() + 1 : at;
    looked.endIndex = index;
    std::vector<std::future<std::vector<Run>>> found;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::uint64_t end = i + 1 < starts.size() ? starts[i + 1].offset : at;
        const auto look = [this, start = starts[i], end] {
            return runsIn(bytes, start, end, headers);
        };
        if (workers && starts.size() > 1) {
            found.push_back(workers->start(look));
        } else {
            std::promise<std::vector<Run>> now;
            now.set_value(look());
            found.push_back(now.get_future());
        }
    }
    for (std::future<std::vector<Run>>& piece : found) {
        for (const Run& run : piece.get()) {
            addRun(looked.runs, run);
        }
    }
    return looked;
}
