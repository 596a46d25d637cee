/*
 * Checks what a point list's findings say and where they point. Each test turns a byte string into
 * a text with pointListFromBytes, hands it to checkPointList, and compares the result either as
 * printed lines or field by field. The large table goes through findingLines, which joins the
 * output of formatFinding, and is read again for three chunk sizes so that a finding can't depend
 * on where a chunk ends. The tests after it cover what the printed lines don't show: byte offsets,
 * the points as read, which kinds are notes, and the escaping of file names.
 */
#include "listCheck.hpp"
#include "light/frameLight.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every finding of a list, as the program prints them for a file named "l".
std::string findingLines(const std::string& bytes, std::size_t chunkSize)
{
    // Each call builds its own text, so one row or chunk size can't start where the one before it
    // stopped reading.
    PointListText text = pointListFromBytes(bytes, chunkSize);
    // Only the findings are looked at here, so the second argument is false; the test that prints
    // the points with pointsText passes true.
    const ListCheck check = checkPointList(text, false, defaultScanRate);
    std::string lines;
    // The lines are joined in the order of the findings, so a row fixes their order and number as
    // well as their words: a finding too many fails the row just as a missing one does.
    for (const ListFinding& finding : check.findings) {
        lines += formatFinding("l", finding);
    }
    return lines;
}

// One row of the table: the raw list and the full output expected for it, with an empty output
// where the list must raise no finding.
struct ListCase {
    const char* name;
    // A std::string rather than a literal, so that rows can build long runs such as 40,000 zeros.
    std::string bytes;
    std::string lines; // what is said of it, every line
};

// Literals are split behind bytes such as \x1a because a hex escape takes in the hex digits that
// follow it. Out-of-range values wrap modulo 65536: 40000 is kept as 40000 - 65536 = -25536, and
// 99999 as 99999 - 131072 = -31073. A number that overflows leaves its last digits for the next
// field: 99999999999 ends after ten digits, and the eleventh, 9, becomes the next value. So
// "99999999999 0 -99999999999 0" yields six values, just enough for two points, and no line about
// a short list follows.
const ListCase listCases[] = {
    {"as written", "3\n1 2 3\n4 5 6\n-32768 +32767 007\n", ""},
    {"as written with CR LF", "2\r\n1 2 3\r\n4 5 6\r\n", ""},
    {"Ctrl-Z after the points", "1\n1 2 3\n\x1a junk", ""},
    {"empty", "", "l:1:1: warning: the list holds no count: the frame is empty\n"},
    {"blank lines only", "\n \n", "l:3:1: warning: the list holds no count: the frame is empty\n"},
    {"Ctrl-Z before the count",
     "  \x1a"
     "3\n1 2 3\n",
     "l:1:3: warning: a Ctrl-Z byte ends the list before its count: the frame is empty\n"},
    {"byte order mark",
     "\xef\xbb\xbf"
     "1\n1 2 3\n",
     "l:1:1: warning: the list starts with \\xef, the first byte of a UTF-8 byte order mark, "
     "where its count should be: the frame is empty; save the list as plain text without one\n"},
    {"a byte order mark behind a blank line",
     "\n\xef\xbb\xbf"
     "1\n1 2 3\n",
     "l:2:1: warning: \\xef, the first byte of a UTF-8 byte order mark, stands where the count "
     "should be: the frame is empty; save the list as plain text without one\n"},
    {"header row", "x y z\n1 2 3\n",
     "l:1:1: warning: a word ('x') stands where the count should be: the frame is empty; a point "
     "list has no header row\n"},
    {"a word is named whole", "hello 3\n1 2 3\n",
     "l:1:1: warning: a word ('hello') stands where the count should be: the frame is empty; a "
     "point list has no header row\n"},
    {"a word up to the first blank, its controls escaped", " \n Xy,\x1b[z\tw",
     "l:2:2: warning: a word ('Xy,\\x1b[z') stands where the count should be: the frame is "
     "empty; a point list has no header row\n"},
    {"a word of 32 characters is whole", std::string(32, 'w'),
     "l:1:1: warning: a word ('" + std::string(32, 'w') +
         "') stands where the count should be: the frame is empty; a point list has no header "
         "row\n"},
    {"a longer word is cut", std::string(33, 'w') + " 1 2 3",
     "l:1:1: warning: a word ('" + std::string(32, 'w') +
         "...') stands where the count should be: the frame is empty; a point list has no "
         "header row\n"},
    {"a word of UTF-8 is cut between characters",
     "w\xc3\xa9" + std::string(29, 'e') + "\xe2\x82\xac\xe2\x82\xac",
     "l:1:1: warning: a word ('w\xc3\xa9" + std::string(29, 'e') +
         "\xe2\x82\xac...') stands where the count should be: the frame is empty; a point list "
         "has no header row\n"},
    {"ILDA behind a blank is a word", " ILDA",
     "l:1:2: warning: a word ('ILDA') stands where the count should be: the frame is empty; a "
     "point list has no header row\n"},
    {"comment first", "# square\n4\n",
     "l:1:1: warning: '#' can't begin the count: the frame is empty; a point list has no "
     "comments\n"},
    {"a control character is escaped", "\x1b[2J",
     "l:1:1: warning: \\x1b can't begin the count: the frame is empty\n"},
    {"lone sign for the count", "- 3",
     "l:1:1: warning: a sign with no digit behind it: the count is not read, and the frame is "
     "empty\n"},
    {"count 0", "0\n1 2 3\n",
     "l:1:1: note: the count is 0: the frame is empty\n"
     "l:2:1: note: more numbers follow the 0 points the count asks for: they are never read\n"},
    {"count out of range", "-1\n",
     "l:1:1: warning: the count -1 is outside 0 to 65535 and is kept as 65535\n"
     "l:2:1: warning: the list ends with 0 of the 65535 points its count asks for: points 1 to "
     "65535 are all (0, 0, 0)\n"},
    {"count 65536 is 0", "65536 1 2 3",
     "l:1:1: warning: the count 65536 is outside 0 to 65535 and is kept as 0\n"
     "l:1:1: note: the count is 0: the frame is empty\n"
     "l:1:7: note: more numbers follow the 0 points the count asks for: they are never read\n"},
    {"decimal point", "3\n1.5 2.5 3\n",
     "l:2:2: warning: '.' can't begin a number, and every later read stops here: point 1 is "
     "(1, 0, 0), and points 2 to 3 repeat it; the list takes whole numbers only, with no "
     "decimal point\n"},
    {"commas", "2\n1 2 3\n4,5,6\n",
     "l:3:2: warning: ',' can't begin a number, and every later read stops here: point 2 is "
     "(4, 2, 3); numbers are separated by blanks or line breaks, not commas\n"},
    {"comment among the points", "3\n1 2 3\n# next\n4 5 6\n",
     "l:3:1: warning: '#' can't begin a number, and every later read stops here: points 2 to 3 "
     "repeat (1, 2, 3); a point list has no comments\n"},
    {"a letter before any point", "3abc",
     "l:1:2: warning: 'a' can't begin a number, and every later read stops here: points 1 to 3 "
     "are all (0, 0, 0)\n"},
    {"list too short", "500\n1 0 0\n",
     "l:3:1: warning: the list ends with 1 of the 500 points its count asks for: points 2 to "
     "500 repeat (1, 0, 0)\n"},
    {"a triple cut short", "3\n1 2 3 4",
     "l:2:8: warning: the list ends with 1 of the 3 points its count asks for: point 2 is "
     "(4, 2, 3), and point 3 repeats it\n"},
    {"Ctrl-Z before the points",
     "2\n1 2 3 4\x1a"
     "5 6",
     "l:2:8: warning: a Ctrl-Z byte ends the list with 1 of the 2 points its count asks for: "
     "point 2 is (4, 2, 3)\n"},
    {"coordinates out of range, said once an axis", "2\n40000 2 3\n-40000 5 99999\n",
     "l:2:1: warning: the x of point 1, 40000, is outside -32768 to 32767 and is kept as -25536 "
     "(2 times; the first is here)\n"
     "l:3:10: warning: the z of point 2, 99999, is outside -32768 to 32767 and is kept as "
     "-31073\n"},
    {"the edges of the range", "1\n-32769 32768 -32768\n",
     "l:2:1: warning: the x of point 1, -32769, is outside -32768 to 32767 and is kept as 32767\n"
     "l:2:8: warning: the y of point 1, 32768, is outside -32768 to 32767 and is kept as "
     "-32768\n"},
    {"magnitudes too large, said once a sign", "2\n99999999999 0 -99999999999 0\n",
     "l:2:1: warning: a number past 4,294,967,295: it ends at the digit that passes it and reads "
     "as 2147483647, kept as -1 (65535 as the count); the digits behind it are read as the next "
     "number\n"
     "l:2:15: warning: a number past 4,294,967,295: it ends at the digit that passes it and reads "
     "as -2147483648, kept as 0; the digits behind it are read as the next number\n"},
    {"magnitude too large", "1\n99999999999 5 6\n",
     "l:2:1: warning: a number past 4,294,967,295: it ends at the digit that passes it and reads "
     "as 2147483647, kept as -1 (65535 as the count); the digits behind it are read as the next "
     "number\n"
     "l:2:15: note: more numbers follow the 1 point the count asks for: they are never read\n"},
    {"negative magnitude too large", "1\n-4294967296 0 0",
     "l:2:1: warning: a number past 4,294,967,295: it ends at the digit that passes it and reads "
     "as -2147483648, kept as 0; the digits behind it are read as the next number\n"},
    {"field too long", "1\n" + std::string(40000, '0') + "5 0",
     "l:2:1: warning: a number of more than 32,767 characters is read as two: its first 32,767 "
     "characters, then the rest\n"},
    {"a sign alone", "3\n1 2 3 - 5 6 7\n",
     "l:2:7: warning: a sign with no digit behind it is skipped, and point 2 reads nothing more: "
     "it holds (1, 2, 3)\n"},
    {"carriage returns as line ends", "3\r0 0 0\r100 -200 50\r",
     "l:1:2: warning: a carriage return inside a number is dropped, and the digits on both sides "
     "are read as one number (2 times; the first is here)\n"
     "l:1:21: warning: the list ends with 1 of the 30 points its count asks for: point 2 is "
     "(50, 100, -200), and points 3 to 30 repeat it\n"},
    {"a carriage return behind a sign", "1\n-\r5 0 0",
     "l:2:2: warning: a carriage return inside a number is dropped, and the digits on both sides "
     "are read as one number\n"},
    {"carriage returns around a number are not in it", "1\r\n\r7\r \r8\r\r\n9\r\n", ""},
    {"more points than the count", "1\n1 2 3\n4 5 6\n",
     "l:3:1: note: more numbers follow the 1 point the count asks for: they are never read\n"},
    {"other text behind the points", "1\n1 2 3\nend\n",
     "l:3:1: note: text behind the 1 point the count asks for is never read\n"},
    // Text that is never read changes nothing: notes at most.
    {"a carriage return in a number never read", "0\n3\r4\n",
     "l:1:1: note: the count is 0: the frame is empty\n"
     "l:2:1: note: more numbers follow the 0 points the count asks for: they are never read\n"},
    {"no point of one", "1\n",
     "l:2:1: warning: the list ends with 0 of the 1 point its count asks for: point 1 is "
     "(0, 0, 0)\n"},
};

TEST(ListCheck, FindingsOfSmallLists)
{
    for (const ListCase& listCase : listCases) {
        // Chunks of one byte put an edge between any two neighbours, such as a carriage return and
        // its line feed, a sign and its digit, or the bytes of a byte order mark. Chunks of eight
        // leave some of these whole and split others.
        for (const std::size_t chunkSize : {std::size_t{1}, std::size_t{8}, pointListChunkSize}) {
            // The trace names the row and chunk size in a failure message; EXPECT_EQ then lets the
            // remaining rows run.
            SCOPED_TRACE(std::string(listCase.name) + ", chunks of " + std::to_string(chunkSize));
            EXPECT_EQ(findingLines(listCase.bytes, chunkSize), listCase.lines);
        }
    }
}

// The places count raw bytes: line feeds for lines, every byte of the line
// (a carriage return too) for columns, and the offset from the start.
TEST(ListCheck, PlacesCountRawBytes)
{
    const std::string bytes = "2\r\n1 2 3\r\n\r\r4 5 x\r\n";
    // With chunks of 3 bytes the x lies in the sixth chunk, so the place has to be carried on
    // across refills.
    PointListText text = pointListFromBytes(bytes, 3);
    const ListCheck check = checkPointList(text, false, defaultScanRate);
    // An ASSERT, since front() on an empty vector is undefined. Exactly one finding also shows
    // that the carriage returns before the 4 don't count as being inside a number.
    ASSERT_EQ(check.findings.size(), 1U);
    const ListFinding& finding = check.findings.front();
    EXPECT_EQ(finding.kind, CheckKind::stopsForGood);
    EXPECT_EQ(finding.place, (ListPlace{bytes.find('x'), 3, 7}));
    EXPECT_EQ(finding.character, 'x');
    // Points are numbered from 1, so this is the triple that starts with the 4.
    EXPECT_EQ(finding.point, 2U);
    // The 4 and the 5 were stored before the x stopped the read.
    EXPECT_EQ(finding.fieldsStored, 2);
    // The z was never reached and keeps the 3 of point 1, because a read stores only the fields it
    // gets.
    EXPECT_EQ(finding.holds, (ListPoint{4, 5, 3}));
}

TEST(ListCheck, PointsAsTheConverterReadsThem)
{
    // The count asks for three points but only four numbers follow. The 4 becomes the x of point
    // 2, whose y and z stay 2 and 3 from point 1, and point 3 finds nothing to read and repeats
    // point 2.
    PointListText text = pointListFromBytes("3\n1 2 3 4\n", 8);
    const ListCheck check = checkPointList(text, true, defaultScanRate);
    EXPECT_EQ(pointsText(check), "3\n1 2 3\n4 2 3\n4 2 3\n");
}

TEST(ListCheck, OnlyNotesAreNotWarnings)
{
    // In these cases the points come out just as the count asks: a count of 0 really means an
    // empty frame, and what stands behind the last point is never read.
    for (const CheckKind kind :
         {CheckKind::countZero, CheckKind::numbersBehind, CheckKind::textBehind}) {
        EXPECT_TRUE(isNote(kind));
    }
    // With these kinds the frame may hold something other than what the list seems to say, such as
    // repeated points, joined digits or no points. They must stay warnings.
    for (const CheckKind kind : {CheckKind::noCount, CheckKind::stopsForGood, CheckKind::listEnds,
                                 CheckKind::carriageReturnInNumber, CheckKind::signAlone}) {
        EXPECT_FALSE(isNote(kind));
    }
}

TEST(ListCheck, TheFileNameIsShownEscaped)
{
    // Only the kind is set, so the 1:1 in the expected line comes from the place a new finding
    // starts with.
    ListFinding finding;
    finding.kind = CheckKind::noCount;
    // A raw escape byte in a name could change the terminal's colours, and a raw line feed would
    // split one finding over two lines. Both must come out as visible text, while the finding's
    // own closing line feed stays real.
    EXPECT_EQ(formatFinding("a\x1b[31m\nb", finding),
              "a\\x1b[31m\\nb:1:1: warning: the list holds no count: the frame is empty\n");
}

} // namespace
