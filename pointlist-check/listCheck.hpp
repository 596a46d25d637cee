// What a point list gives the converter, and where and why the frame will
// differ from what its text seems to say. The list is read through the
// converter's own reader, observed, so the rules are the same to the letter.
#ifndef POINTS2ILDA_LIST_CHECK_HPP
#define POINTS2ILDA_LIST_CHECK_HPP

#include "light/stillBeam.hpp"
#include "pointlist/pointListReader.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A place in the list's raw bytes: its offset from 0, the line (line feeds
// counted from 1) and the column (bytes of that line from 1, a carriage
// return counted like any byte).
struct ListPlace {
    std::uint64_t offset = 0;
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    bool operator==(const ListPlace&) const = default;
};

using ListPoint = std::array<std::int16_t, 3>;

enum class CheckKind : std::uint8_t {
    // The count, and with it the whole frame.
    noCount,         // the list ends before its count: the frame is empty
    cutBeforeCount,  // a Ctrl-Z before the count
    byteOrderMark,   // the count can't be read: 0xEF, as a UTF-8 byte order mark begins
    wordForCount,    // a word where the count should be, as in a header row
    notACount,       // another character where the count should be
    countOutOfRange, // kept modulo 65536
    countZero,       // note: the frame is empty
    // The points.
    stopsForGood,    // a character that can't begin a number: every later read stops there
    listEnds,        // the list ends before the count's points
    cutBeforePoints, // a Ctrl-Z ends it before the count's points
    signAlone,       // a sign with no digit: used up, and that read ends
    coordinateOutOfRange,
    // Any field.
    magnitudeTooLarge, // past 4294967295: the field ends at that digit
    fieldTooLong,      // more than 32767 characters: read as two fields
    carriageReturnInNumber,
    // Behind the last point the count asks for.
    numbersBehind, // note: more numbers than the count reads
    textBehind,    // note: other text, never read
};

// Warnings change the frame from what the text seems to say; notes don't.
bool isNote(CheckKind kind);

// One finding, with the numbers its text needs; a finding that recurs is one
// record at its first place, with the number of times.
struct ListFinding {
    CheckKind kind{};
    ListPlace place;
    std::uint64_t times = 1;
    unsigned char character = 0;  // the byte met, for the character kinds
    std::string word;             // wordForCount: the word, up to a blank (its start if long)
    std::int64_t written = 0;     // the value as written, for the range kinds
    std::int64_t keptAs = 0;      // the value it is kept as, for the range kinds
    bool negative = false;        // magnitudeTooLarge: the field's sign
    int axis = 0;                 // 0, 1, 2 for x, y, z
    std::uint32_t point = 0;      // the point concerned, from 1
    std::uint32_t pointsRead = 0; // points read whole before the end
    int fieldsStored = 0;         // of the point concerned, before the read stopped
    std::uint32_t countRead = 0;  // the count, as the converter reads it
    ListPoint holds{};            // what the point and those behind it hold
};

// A point of the frame, and where the text of the list gives it: where its
// first number begins, or where the read stopped for one that read none.
struct PointInList {
    std::uint32_t point = 0; // from 1
    ListPlace place;
};

struct ListCheck {
    // An ILDA file, not a point list: it begins with the signature.
    bool ildaFile = false;
    std::vector<ListFinding> findings; // in the order of their first places
    std::uint16_t numOfPoints = 0;
    std::vector<ListPoint> points; // as the converter writes them, when kept
    // Where the frame holds the beam still, at scanRate (points a second):
    // every point of the converter's frame is lit, in a colour that gives
    // light.
    std::uint32_t scanRate = 0;
    StillBeam<PointInList> stillBeam;
};

// Reads the list as the converter does, with what it finds; the points are
// kept only when keepPoints is set.
ListCheck checkPointList(PointListText& text, bool keepPoints, std::uint32_t scanRate);

// "FILE:LINE:COLUMN: warning: TEXT\n" for each place the frame holds the
// beam still: its longest run held 1 ms or more, and all its light on one
// spot.
std::vector<std::string> formatStillBeam(const std::string& fileName, const ListCheck& check);

// The finding's text, without its place and level.
std::string describe(const ListFinding& finding);

// "FILE:LINE:COLUMN: warning: TEXT\n", the file's name shown escaped.
std::string formatFinding(const std::string& fileName, const ListFinding& finding);

// The list as the converter reads it: the count, then one "x y z" line a point.
std::string pointsText(const ListCheck& check);

#endif
