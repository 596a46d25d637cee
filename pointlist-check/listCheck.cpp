#include "listCheck.hpp"

#include "ilda/ildaReading.hpp"
#include "platform/terminalText.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

constexpr unsigned char carriageReturn = 0x0D;
// The characters of a word shown in a message; a longer one is cut.
constexpr std::size_t longestWordShown = 32;

// One field a read stored, and where it began.
struct FieldSeen {
    ListPlace start;
    FieldEnd how = FieldEnd::plain;
    bool negative = false;
    std::uint32_t magnitude = 0;
};

struct FailureSeen {
    ListPlace place; // where the read stopped; for a lone sign, the sign
    FieldFailure why{};
    unsigned char character = 0; // the byte there, for notANumber
};

// Watches the reader: it keeps a copy of the raw chunk the reader has just
// translated and walks it forward as the reads go on, so that every position
// the reader gives becomes a place in the raw bytes. Reads only go forward,
// and so does the walk: the whole list is walked once.
class ListObserver final : public PointListObserver {
public:
    // What the last read passed by.
    std::vector<FieldSeen> fields;
    std::optional<FailureSeen> failure;
    // Carriage returns inside numbers, from the start.
    std::vector<ListPlace> joins;
    // Where a Ctrl-Z ended the input, once the reads have reached it.
    std::optional<ListPlace> cut;
    // The list's first raw bytes, as many as an ILDA file's signature has.
    std::string firstBytes;

    void startRead()
    {
        fields.clear();
        failure.reset();
    }

    void chunkRead(const unsigned char* raw, std::size_t size) override
    {
        walkTo(SIZE_MAX); // the rest of the chunk before, for its lines
        firstBytes.append(reinterpret_cast<const char*>(raw),
                          std::min(size, ildaSignature.size() - firstBytes.size()));
        if (!inField) {
            crRuns.clear();
        }
        chunkBase += chunk.size();
        translatedBase += t;
        chunk.assign(raw, raw + size);
        usable = size;
        r = 0;
        t = 0;
    }

    void inputCut(std::size_t rawIndex) override
    {
        usable = rawIndex;
        cutPending = true;
    }

    void fieldStarted(std::size_t at) override
    {
        fieldStart = placeOf(at);
        fieldStartIndex = translatedBase + at;
        inField = true;
    }

    void fieldEnded(std::size_t next, FieldEnd how, bool negative, std::uint32_t magnitude) override
    {
        placeOf(next); // walks over the field, noting its carriage returns
        const std::uint64_t end = translatedBase + next;
        for (const CrRun& run : crRuns) {
            if (run.before > fieldStartIndex && run.before < end) {
                joins.push_back(run.place);
            }
        }
        crRuns.clear();
        inField = false;
        fields.push_back({fieldStart, how, negative, magnitude});
    }

    void fieldFailed(std::size_t at, FieldFailure why) override
    {
        FailureSeen seen{placeOf(at), why, r < usable ? chunk[r] : static_cast<unsigned char>(0)};
        if (why == FieldFailure::signAlone) {
            seen.place = fieldStart;
        }
        if (why == FieldFailure::endOfInput && cutPending) {
            cut = seen.place; // the walk has reached the Ctrl-Z
        }
        crRuns.clear();
        inField = false;
        failure = seen;
    }

private:
    // A run of carriage returns, dropped in front of translated character
    // number before (counted from the list's start).
    struct CrRun {
        std::uint64_t before = 0;
        // cppcheck-suppress unusedStructMember ; read where a field takes it in
        ListPlace place; // of its first carriage return
    };

    std::vector<unsigned char> chunk; // raw bytes of the current chunk
    std::size_t usable = 0;           // those in front of any Ctrl-Z
    std::size_t r = 0;                // next raw byte not walked over
    std::size_t t = 0;                // translated characters walked over
    std::uint64_t chunkBase = 0;      // raw offset of the chunk
    std::uint64_t translatedBase = 0; // translated characters before it
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    bool cutPending = false;
    bool inField = false;
    ListPlace fieldStart;
    std::uint64_t fieldStartIndex = 0;
    std::vector<CrRun> crRuns; // since the last field or failure

    ListPlace here() const { return {chunkBase + r, line, column}; }

    // Walks up to translated character `index` of the chunk (or its end),
    // over the carriage returns in front of it too, and gives its place.
    ListPlace placeOf(std::size_t index)
    {
        walkTo(index);
        return here();
    }

    void walkTo(std::size_t index)
    {
        while (r < usable) {
            const unsigned char byte = chunk[r];
            if (byte == carriageReturn) {
                const std::uint64_t before = translatedBase + t;
                if (crRuns.empty() || crRuns.back().before != before) {
                    crRuns.push_back({before, here()});
                }
                ++column;
            } else if (t == index) {
                return;
            } else {
                ++t;
                if (byte == '\n') {
                    ++line;
                    column = 0;
                }
                ++column;
            }
            ++r;
        }
    }
};

std::int64_t signedValue(const FieldSeen& field)
{
    return field.negative ? -static_cast<std::int64_t>(field.magnitude)
                          : static_cast<std::int64_t>(field.magnitude);
}

bool isLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Findings in the order they are met; one that recurs is counted on the
// record of its first place.
class FindingList {
public:
    void add(const ListFinding& finding, bool recurs = true)
    {
        const auto seen = std::find_if(list.begin(), list.end(), [&](const ListFinding& f) {
            return f.kind == finding.kind && f.axis == finding.axis &&
                   f.negative == finding.negative;
        });
        if (recurs && seen != list.end()) {
            ++seen->times;
        } else {
            list.push_back(finding);
        }
    }
    std::vector<ListFinding> take() { return std::move(list); }

private:
    std::vector<ListFinding> list;
};

ListFinding findingAt(CheckKind kind, const ListPlace& place)
{
    ListFinding finding;
    finding.kind = kind;
    finding.place = place;
    return finding;
}

// What any field may show: too large a magnitude, too long a run of digits.
void fieldFindings(const FieldSeen& field, FindingList& found)
{
    if (field.how == FieldEnd::tooLarge) {
        ListFinding finding = findingAt(CheckKind::magnitudeTooLarge, field.start);
        finding.negative = field.negative;
        found.add(finding);
    } else if (field.how == FieldEnd::tooLong) {
        found.add(findingAt(CheckKind::fieldTooLong, field.start));
    }
}

void countFindings(const FieldSeen& field, std::uint16_t numOfPoints, FindingList& found)
{
    fieldFindings(field, found);
    const std::int64_t value = signedValue(field);
    if (field.how != FieldEnd::tooLarge && (value < 0 || value > 65535)) {
        ListFinding finding = findingAt(CheckKind::countOutOfRange, field.start);
        finding.written = value;
        finding.keptAs = numOfPoints;
        found.add(finding);
    }
}

void coordinateFindings(const FieldSeen& field, int axis, std::uint32_t point, FindingList& found)
{
    fieldFindings(field, found);
    const std::int64_t value = signedValue(field);
    if (field.how != FieldEnd::tooLarge && (value < -32768 || value > 32767)) {
        ListFinding finding = findingAt(CheckKind::coordinateOutOfRange, field.start);
        finding.written = value;
        const std::uint32_t result = field.negative ? 0U - field.magnitude : field.magnitude;
        finding.keptAs = static_cast<std::int16_t>(static_cast<std::uint16_t>(result));
        finding.axis = axis;
        finding.point = point;
        found.add(finding);
    }
}

// The count read failed: the frame is empty. Where a word stands there, it is
// read (and nothing else is, after a count that fails) to be shown.
void noCountFinding(PointListText& text, ListObserver& observer, FindingList& found,
                    ListCheck& check)
{
    const FailureSeen failure = *observer.failure;
    CheckKind kind = CheckKind::notACount;
    switch (failure.why) {
    case FieldFailure::endOfInput:
        kind = observer.cut ? CheckKind::cutBeforeCount : CheckKind::noCount;
        break;
    case FieldFailure::signAlone:
        kind = CheckKind::signAlone;
        break;
    case FieldFailure::notANumber:
        // Whitespace may stand before it, as where lists were joined.
        if (failure.character == 0xEF) {
            kind = CheckKind::byteOrderMark;
        } else if (isLetter(failure.character)) {
            kind = CheckKind::wordForCount;
        }
        break;
    }
    ListFinding finding = findingAt(kind, failure.place);
    finding.character = failure.character;
    if (kind == CheckKind::wordForCount) {
        // Enough bytes for one character more than is shown, however long
        // its UTF-8 sequences are.
        finding.word = readWord(text, 4 * (longestWordShown + 1), observer);
        // Read far enough for the signature, which is a word of letters.
        check.ildaFile = observer.firstBytes == ildaSignature;
        if (check.ildaFile) {
            return;
        }
    }
    found.add(finding, false);
}

// Where the text gives the point just read.
ListPlace placeOfPoint(const ListObserver& observer)
{
    if (!observer.fields.empty()) {
        return observer.fields.front().start;
    }
    return observer.failure ? observer.failure->place : ListPlace{};
}

} // namespace

bool isNote(CheckKind kind)
{
    return kind == CheckKind::countZero || kind == CheckKind::numbersBehind ||
           kind == CheckKind::textBehind;
}

ListCheck checkPointList(PointListText& text, bool keepPoints, std::uint32_t scanRate)
{
    ListCheck check;
    check.scanRate = scanRate;
    StillBeamScan<PointInList> stillBeam(heldStillPoints(scanRate));
    ListObserver observer;
    FindingList found;
    observer.startRead();
    readCount(text, check.numOfPoints, observer);
    bool reading = true; // false once every later read stops at the same place
    if (observer.fields.empty()) {
        noCountFinding(text, observer, found, check);
        reading = false;
    } else {
        countFindings(observer.fields.front(), check.numOfPoints, found);
        if (check.numOfPoints == 0) {
            found.add(findingAt(CheckKind::countZero, observer.fields.front().start), false);
        }
    }
    ListPoint point{0, 0, 0};
    if (keepPoints) {
        check.points.reserve(check.numOfPoints);
    }
    for (std::uint32_t i = 1; i <= check.numOfPoints; ++i) {
        observer.startRead();
        readTriple(text, point[0], point[1], point[2], observer);
        if (keepPoints) {
            check.points.push_back(point);
        }
        stillBeam.add({point[0], point[1]}, true, {i, placeOfPoint(observer)});
        if (!reading) {
            continue;
        }
        for (std::size_t axis = 0; axis < observer.fields.size(); ++axis) {
            coordinateFindings(observer.fields[axis], static_cast<int>(axis), i, found);
        }
        if (!observer.failure) {
            continue;
        }
        const FailureSeen& failure = *observer.failure;
        ListFinding finding;
        if (failure.why == FieldFailure::signAlone) {
            finding = findingAt(CheckKind::signAlone, failure.place);
        } else if (failure.why == FieldFailure::notANumber) {
            finding = findingAt(CheckKind::stopsForGood, failure.place);
            reading = false;
        } else {
            finding = findingAt(observer.cut ? CheckKind::cutBeforePoints : CheckKind::listEnds,
                                failure.place);
            reading = false;
        }
        finding.character = failure.character;
        finding.point = i;
        finding.pointsRead = i - 1;
        finding.fieldsStored = static_cast<int>(observer.fields.size());
        finding.countRead = check.numOfPoints;
        finding.holds = point;
        found.add(finding, failure.why == FieldFailure::signAlone);
    }
    if (reading) {
        // One more field, read as the count is, says whether anything stands
        // behind the last point; the converter never reads it, so nothing in
        // it changes the frame.
        const std::size_t joinsRead = observer.joins.size();
        observer.startRead();
        std::uint16_t unused = 0;
        readCount(text, unused, observer);
        if (!observer.fields.empty() || (observer.failure->why != FieldFailure::endOfInput)) {
            const ListPlace place =
                observer.fields.empty() ? observer.failure->place : observer.fields.front().start;
            ListFinding finding = findingAt(
                observer.fields.empty() ? CheckKind::textBehind : CheckKind::numbersBehind, place);
            finding.countRead = check.numOfPoints;
            found.add(finding, false);
        }
        observer.joins.resize(joinsRead);
    }
    for (const ListPlace& place : observer.joins) {
        found.add(findingAt(CheckKind::carriageReturnInNumber, place));
    }
    check.stillBeam = stillBeam.finish();
    check.findings = found.take();
    std::stable_sort(
        check.findings.begin(), check.findings.end(),
        [](const ListFinding& a, const ListFinding& b) { return a.place.offset < b.place.offset; });
    return check;
}

namespace {

const char* const axisNames[] = {"x", "y", "z"};

std::string shownPoint(const ListPoint& point)
{
    return "(" + std::to_string(point[0]) + ", " + std::to_string(point[1]) + ", " +
           std::to_string(point[2]) + ")";
}

// "points 7 to 500" or "point 7".
std::string pointRange(std::uint32_t first, std::uint32_t last)
{
    return first == last ? "point " + std::to_string(first)
                         : "points " + std::to_string(first) + " to " + std::to_string(last);
}

// What the points from the one concerned to the last hold once reading has
// stopped: "point 1 is (1, 0, 0), and points 2 to 500 repeat it", or, where
// the point read nothing, "points 7 to 500 repeat (1, 2, 3)".
std::string repeats(const ListFinding& finding)
{
    const std::string holds = shownPoint(finding.holds);
    const bool one = finding.point == finding.countRead;
    if (finding.fieldsStored > 0) {
        std::string text = "point " + std::to_string(finding.point) + " is " + holds;
        if (!one) {
            text += ", and " + pointRange(finding.point + 1, finding.countRead) +
                    (finding.point + 1 == finding.countRead ? " repeats it" : " repeat it");
        }
        return text;
    }
    if (finding.point == 1) {
        return pointRange(1, finding.countRead) + (one ? " is " : " are all ") + holds;
    }
    return pointRange(finding.point, finding.countRead) + (one ? " repeats " : " repeat ") + holds;
}

// What the user most likely meant by a character that can't begin a number.
std::string hint(unsigned char character)
{
    switch (character) {
    case '.':
        return "; the list takes whole numbers only, with no decimal point";
    case ',':
        return "; numbers are separated by blanks or line breaks, not commas";
    case '#':
        return "; a point list has no comments";
    default:
        return "";
    }
}

// "the 1 point its count asks for", "the 3 points the count asks for".
std::string asked(std::uint32_t count, const char* whose)
{
    return std::to_string(count) + (count == 1 ? " point " : " points ") + whose +
           " count asks for";
}

std::string pointsOf(const ListFinding& finding)
{
    return std::to_string(finding.pointsRead) + " of the " + asked(finding.countRead, "its") +
           ": " + repeats(finding);
}

std::string describeOnce(const ListFinding& finding)
{
    const std::string character = shownByte(finding.character);
    switch (finding.kind) {
    case CheckKind::noCount:
        return "the list holds no count: the frame is empty";
    case CheckKind::cutBeforeCount:
        return "a Ctrl-Z byte ends the list before its count: the frame is empty";
    case CheckKind::byteOrderMark:
        if (finding.place.offset == 0) {
            return "the list starts with \\xef, the first byte of a UTF-8 byte order mark, where "
                   "its count should be: the frame is empty; save the list as plain text without "
                   "one";
        }
        return "\\xef, the first byte of a UTF-8 byte order mark, stands where the count should "
               "be: the frame is empty; save the list as plain text without one";
    case CheckKind::wordForCount:
        return "a word ('" + shortenedForTerminal(finding.word, longestWordShown) +
               "') stands where the count should be: the frame is empty; a point list has no "
               "header row";
    case CheckKind::notACount:
        return character + " can't begin the count: the frame is empty" + hint(finding.character);
    case CheckKind::countOutOfRange:
        return "the count " + std::to_string(finding.written) +
               " is outside 0 to 65535 and is kept as " + std::to_string(finding.keptAs);
    case CheckKind::countZero:
        return "the count is 0: the frame is empty";
    case CheckKind::stopsForGood:
        return character +
               " can't begin a number, and every later read stops here: " + repeats(finding) +
               hint(finding.character);
    case CheckKind::listEnds:
        return "the list ends with " + pointsOf(finding);
    case CheckKind::cutBeforePoints:
        return "a Ctrl-Z byte ends the list with " + pointsOf(finding);
    case CheckKind::signAlone:
        if (finding.point == 0) {
            return "a sign with no digit behind it: the count is not read, and the frame is empty";
        }
        return "a sign with no digit behind it is skipped, and point " +
               std::to_string(finding.point) + " reads nothing more: it holds " +
               shownPoint(finding.holds);
    case CheckKind::coordinateOutOfRange:
        return "the " + std::string(axisNames[finding.axis]) + " of point " +
               std::to_string(finding.point) + ", " + std::to_string(finding.written) +
               ", is outside -32768 to 32767 and is kept as " + std::to_string(finding.keptAs);
    case CheckKind::magnitudeTooLarge:
        return std::string("a number past 4,294,967,295: it ends at the digit that passes it "
                           "and reads as ") +
               (finding.negative ? "-2147483648, kept as 0"
                                 : "2147483647, kept as -1 (65535 as the count)") +
               "; the digits behind it are read as the next number";
    case CheckKind::fieldTooLong:
        return "a number of more than 32,767 characters is read as two: its first 32,767 "
               "characters, then the rest";
    case CheckKind::carriageReturnInNumber:
        return "a carriage return inside a number is dropped, and the digits on both sides "
               "are read as one number";
    case CheckKind::numbersBehind:
        return "more numbers follow the " + asked(finding.countRead, "the") +
               ": they are never read";
    case CheckKind::textBehind:
        return "text behind the " + asked(finding.countRead, "the") + " is never read";
    }
    return "";
}

} // namespace

std::string describe(const ListFinding& finding)
{
    std::string text = describeOnce(finding);
    if (finding.times > 1) {
        text += " (" + std::to_string(finding.times) + " times; the first is here)";
    }
    return text;
}

std::string formatFinding(const std::string& fileName, const ListFinding& finding)
{
    return escapedForTerminal(fileName) + ":" + std::to_string(finding.place.line) + ":" +
           std::to_string(finding.place.column) + ": " +
           (isNote(finding.kind) ? "note" : "warning") + ": " + describe(finding) + "\n";
}

std::string pointsText(const ListCheck& check)
{
    std::string text = std::to_string(check.numOfPoints) + "\n";
    for (const ListPoint& point : check.points) {
        text += std::to_string(point[0]) + " " + std::to_string(point[1]) + " " +
                std::to_string(point[2]) + "\n";
    }
    return text;
}

std::vector<std::string> formatStillBeam(const std::string& fileName, const ListCheck& check)
{
    const auto line = [&](const ListPlace& place, const std::string& text) {
        return escapedForTerminal(fileName) + ":" + std::to_string(place.line) + ":" +
               std::to_string(place.column) + ": warning: " + text + "\n";
    };
    const StillBeam<PointInList>& beam = check.stillBeam;
    std::vector<std::string> lines;
    if (!beam.held.empty()) {
        const StillRun<PointInList>& run = *beam.longest;
        lines.push_back(line(run.first.place,
                             describeHeldRun(run.place, run.first.point, run.points,
                                             beam.framePoints, beam.held.size(), check.scanRate)));
    }
    if (beam.oneSpot) {
        lines.push_back(line(beam.oneSpot->first.place, describeOneSpot(beam.oneSpot->place)));
    }
    return lines;
}
