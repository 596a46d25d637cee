/*
 * Checks what rewriteStandard writes and what it reports, by giving it ILDA shows built byte by
 * byte in memory. A show goes through rewrite(), or through rewriteFromFile() where the input must
 * be a real file, into a temporary file that is read back whole; the outcome's changes are then
 * compared, in order, as kinds or as sentences. The expected bytes are spelled out, or come from
 * the same show taken by another path, such as through points or with one job. Many tests feed the
 * result back in, since a standard form must come out unchanged. The last tests cover threads,
 * failed writes and files cut midway.
 */
#include "ilda/standardForm.hpp"
#include "platform/fileOpening.hpp"

#include "ildaBytes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <future>
#include <new>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

// Both results of one rewriting, kept together so that a test can hold the bytes written against
// the changes reported for them.
struct Rewritten {
    FixOutcome outcome;
    std::string bytes;
};

// Rewrites a show held in memory and gives back the whole output. The check here is an EXPECT
// because gtest's ASSERT can stand only in a function that returns void.
Rewritten rewrite(const std::string& bytes, const FixOptions& options = {})
{
    std::FILE* out = openTemporaryFile();
    EXPECT_NE(out, nullptr);
    IldaInput input = ildaFromBytes(bytes);
    // The outcome is filled by the call itself; the bytes start empty and are gathered below, once
    // the stream has been rewound.
    Rewritten result{rewriteStandard(input, out, options), {}};
    // The same stream turns from writing to reading, and C asks for a repositioning between the
    // two; it also brings the reading back to the first byte.
    std::rewind(out);
    // c is an int because fgetc gives a byte 0xFF as 255 and the end as the negative EOF. Held in
    // a char the two could look alike, and the reading would stop at a colour value of 255.
    for (int c = 0; (c = std::fgetc(out)) != EOF;) {
        result.bytes += static_cast<char>(c);
    }
    std::fclose(out);
    return result;
}

// A closing header: total frames the number of frames, all else 0 but the
// names and the format byte, which the file's closing header keeps.
std::string closing(int frames, const std::string& name = "frame",
                    const std::string& company = "tests", int format = 0)
{
    Header h;
    // A header of 0 records is what closes a show. Its total counts frames alone: standardFile
    // holds two frames and a palette, and ends with closing(2).
    h.records = 0;
    h.total = frames;
    h.name = name;
    h.company = company;
    h.format = format;
    return header(h);
}

// The closing header written where the file has none: blank names.
std::string addedClosing(int frames, int format = 0)
{
    // Differs from closing(frames) in the names alone, so the expected bytes tell a closing header
    // that was kept from one that was added.
    return closing(frames, "", "", format);
}

// Keeps the order and any repeats of the changes, so a comparison fails also where the right kinds
// come in another order.
std::vector<ChangeKind> kinds(const FixOutcome& outcome)
{
    std::vector<ChangeKind> found;
    for (const FixChange& change : outcome.changes) {
        found.push_back(change.kind);
    }
    return found;
}

// A file that is standard already: rewritten byte for byte, with no change.
const std::string standardFile = header(frameHeader(0, 2, 0, 2)) + record0(1, 2, 3, 0x40, 5) +
                                 record0(4, 5, 6, 0x80, 7) + header(paletteHeader(1)) +
                                 byteString({9, 9, 9}) + header(frameHeader(1, 1, 1, 2)) +
                                 record1(-1, -2, 0x80, 0) + closing(2);

// The input has a 3-D indexed frame, a palette, a 2-D indexed frame and a closing header, so
// passing sections through unchanged is tested for each of these, and for where they stand among
// one another.
TEST(StandardForm, AStandardFileIsRewrittenAsItIs)
{
    const Rewritten result = rewrite(standardFile);
    EXPECT_TRUE(result.outcome.written);
    EXPECT_EQ(result.outcome.framesWritten, 2U);
    // front() on an empty list would be undefined, but gtest evaluates what is streamed into a
    // check only when the check fails, and then the list has at least one change.
    EXPECT_TRUE(result.outcome.changes.empty()) << describe(result.outcome.changes.front());
    EXPECT_EQ(result.bytes, standardFile);
}

// Each row gives a show with a few flaws, its standard form, and the kinds of change in the order
// they are reported. A row with no kinds, as for mixed projectors, says that the show must be left
// as it is.
TEST(StandardForm, WhatIsMendedAndSaid)
{
    using C = ChangeKind;
    std::string reserved = header(frameHeader(0, 1)) + record0(0, 0, 0, 0x80, 0) + closing(1);
    // Bytes 4, 5, 6 and 31 of the first header are the reserved ones. Each is set to its own
    // offset, which is never 0 here, so one left uncleared shows in the comparison and tells by
    // its value which it was.
    for (const std::size_t at : {std::size_t{4}, std::size_t{5}, std::size_t{6}, std::size_t{31}}) {
        reserved[at] = static_cast<char>(at);
    }
    struct Case {
        std::string name;
        std::string bytes;
        std::string want; // the standard form
        // Compared as a whole list, so the order is part of what is expected: a row lists the
        // changes as the outcome does, not as the flaws stand in the show.
        std::vector<ChangeKind> changes;
    };
    // In the second row, status 0x81 on the first of two points becomes 0x00: 0x80 is a last-point
    // bit set too early and 0x01 is reserved. On the last point 0x7F becomes 0xC0: the blanking
    // bit 0x40 stays, the reserved 0x3F goes and 0x80 is added. In the palette row, 257 colours
    // take 771 bytes and the 256 kept take 768.
    const std::vector<Case> cases = {
        {"the converter's frame",
         header(frameHeader(0, 2, 1, 1, 1)) + record0(1, 1, 1, 0, 1) + record0(2, 2, 2, 0, 1),
         header(frameHeader(0, 2)) + record0(1, 1, 1, 0, 1) + record0(2, 2, 2, 0x80, 1) +
             addedClosing(1),
         {C::renumbered, C::projectorSet, C::lastPointBitsSet, C::closingHeaderAdded}},
        {"reserved bytes and bits, an early last-point bit",
         header(frameHeader(0, 2)) + record0(0, 0, 0, 0x81, 0) + record0(0, 0, 0, 0x7F, 0) +
             closing(1),
         header(frameHeader(0, 2)) + record0(0, 0, 0, 0x00, 0) + record0(0, 0, 0, 0xC0, 0) +
             closing(1),
         {C::statusBitsCleared, C::earlyLastPointBits, C::lastPointBitsSet}},
        {"reserved header bytes",
         reserved,
         header(frameHeader(0, 1)) + record0(0, 0, 0, 0x80, 0) + closing(1),
         {C::headerBytesCleared}},
        {"totals",
         header(frameHeader(0, 1, 0, 7)) + record0(0, 0, 0, 0x80, 0) + closing(1),
         header(frameHeader(0, 1)) + record0(0, 0, 0, 0x80, 0) + closing(1),
         {C::totalsSet}},
        {"mixed projectors are kept",
         header(frameHeader(0, 1, 0, 2, 1)) + record0(0, 0, 0, 0x80, 0) +
             header(frameHeader(0, 1, 1, 2, 2)) + record0(0, 0, 0, 0x80, 0) + closing(2),
         header(frameHeader(0, 1, 0, 2, 1)) + record0(0, 0, 0, 0x80, 0) +
             header(frameHeader(0, 1, 1, 2, 2)) + record0(0, 0, 0, 0x80, 0) + closing(2),
         {}},
        {"a closing header that counts no frame",
         header(frameHeader(0, 1)) + record0(0, 0, 0, 0x80, 0) + closing(0),
         header(frameHeader(0, 1)) + record0(0, 0, 0, 0x80, 0) + closing(1),
         {C::totalsSet}},
        {"bytes after the closing header",
         header(frameHeader(0, 1)) + record0(0, 0, 0, 0x80, 0) + closing(1) + "junk",
         header(frameHeader(0, 1)) + record0(0, 0, 0, 0x80, 0) + closing(1),
         {C::bytesAfterDropped}},
        {"damage at the end",
         header(frameHeader(0, 1)) + record0(0, 0, 0, 0x80, 0) + std::string(80, '\0'),
         header(frameHeader(0, 1)) + record0(0, 0, 0, 0x80, 0) + addedClosing(1),
         {C::closingHeaderAdded, C::restDropped}},
        {"a palette of more than 256 colours",
         header(paletteHeader(257)) + std::string(771, '\1') + header(frameHeader(0, 1)) +
             record0(0, 0, 0, 0x80, 0) + closing(1),
         header(paletteHeader(256)) + std::string(768, '\1') + header(frameHeader(0, 1)) +
             record0(0, 0, 0, 0x80, 0) + closing(1),
         {C::paletteCut}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rewritten result = rewrite(c.bytes);
        EXPECT_TRUE(result.outcome.written);
        EXPECT_EQ(result.bytes, c.want);
        EXPECT_EQ(kinds(result.outcome), c.changes);
        // The output goes in again with the default options. This catches a mending that would
        // undo or repeat itself, even where the first result looked right.
        const Rewritten again = rewrite(result.bytes);
        EXPECT_EQ(again.bytes, result.bytes) << "rewriting the standard form changes nothing";
        EXPECT_TRUE(again.outcome.changes.empty());
    }
}

// Pins the exact sentences and their counts, where the test above compares kinds alone. Users read
// these sentences, so a change of wording has to be made here too.
TEST(StandardForm, TheChangesSayTheirNumbers)
{
    // Two frames numbered 5 and 9, each with total 1, projector 3 and no last-point bit, and no
    // closing header behind them. Each flaw stands in both frames, hence the 2 in the first four
    // sentences. The projector goes to 0 because both frames name the same one; frames naming
    // different projectors keep theirs.
    const Rewritten result = rewrite(header(frameHeader(0, 1, 5, 1, 3)) + record0(0, 0, 0, 0, 0) +
                                     header(frameHeader(0, 1, 9, 1, 3)) + record0(0, 0, 0, 0, 0));
    std::vector<std::string> said;
    for (const FixChange& change : result.outcome.changes) {
        said.push_back(describe(change));
    }
    EXPECT_EQ(said, (std::vector<std::string>{
                        "numbered 2 frames from 0", "set total frames to 2 in 2 headers",
                        "set the projector to 0 in 2 headers",
                        "set the last-point bit on the last point of 2 frames",
                        "added the closing header"}));
}

TEST(StandardForm, AnotherProjectorForEverySection)
{
    FixOptions options;
    options.projector = 4;
    const Rewritten result = rewrite(standardFile, options);
    std::string want = standardFile;
    // Where the headers of standardFile start: the first frame takes 32 + 2 * 8 = 48 bytes, the
    // palette 32 + 3 = 35 more, which puts the second frame at 83. The projector is byte 30 of a
    // header. These offsets must follow a change to standardFile.
    for (const std::size_t header : {0U, 48U, 83U}) {
        want[header + 30] = 4;
    }
    // The closing header is the file's last 32 bytes, so its byte 30 is the second from the end.
    want[want.size() - 2] = 4;
    EXPECT_EQ(result.bytes, want);
    ASSERT_EQ(result.outcome.changes.size(), 1U);
    EXPECT_EQ(describe(result.outcome.changes[0]), "set the projector to 4 in 3 headers");
}

// The default palette as a palette section, as ildafix writes it.
std::string defaultPaletteSection()
{
    // Begins as the tests' palette header for 64 colours, then loses its names: a palette the
    // rewriting adds carries blank ones, while a palette of the file keeps its own.
    Header h = paletteHeader(64);
    h.name = "";
    h.company = "";
    std::string bytes = header(h);
    // Three bytes a colour, red first, so the section is 32 + 64 * 3 = 224 bytes long.
    for (const Rgb& colour : defaultPalette()) {
        bytes += byteString({colour.red, colour.green, colour.blue});
    }
    return bytes;
}

// Every frame keeps its light in another format: indexed frames keep their
// palettes, true colour takes the nearest colour of the default palette, and
// a lit point in black stays dark.
TEST(StandardForm, AnotherFormat)
{
    // Indexed through a palette, then true colour.
    const std::string palette = header(paletteHeader(2)) + byteString({10, 20, 30, 255, 0, 0});
    // Point 1 of frame 1 is blanked (0x40) and uses the palette's 10, 20, 30; point 2 uses its
    // 255, 0, 0. Frame 2 carries 250, 20, 10 itself. Rewriting this therefore has to resolve a
    // palette, darken a blanked point and, for an indexed target, find a nearest colour.
    const std::string mixed = palette + header(frameHeader(0, 2, 0, 2)) +
                              record0(1, 2, 3, 0x40, 0) + record0(4, 5, 6, 0x80, 1) +
                              header(frameHeader(5, 1, 1, 2)) + record5(7, 8, 0x80, 250, 20, 10) +
                              closing(2);
    // A name and a colour unlike those of the default palette, so that the expected bytes show
    // which of the two palettes was written in front of a frame.
    Header ownPalette = paletteHeader(1);
    ownPalette.name = "own";
    const std::string ownColour = header(ownPalette) + byteString({100, 71, 88});
    // One colour more than the 256 an index byte can reach. Two rows share it: one drops the
    // palette and must not also say it was cut, the other keeps it and must.
    const std::string large = header(paletteHeader(257)) + std::string(771, '\1') +
                              header(frameHeader(0, 1)) + record0(0, 0, 0, 0x80, 0) + closing(1);
    struct Case {
        std::string name;
        std::string bytes;
        int format;
        std::string want;
        // Whole sentences rather than kinds, because the counts, the largest change and the place
        // it occurs are part of what each row tests.
        std::vector<std::string> said;
    };
    // In the lit black row, point 1 is lit but 0, 0, 0, so it turns to 0x40. Point 3 goes from
    // 255, 0, 1 to index 0, a change of 1 in blue, and is the one counted as changed. Point 4 also
    // takes a near colour, 61, but is blanked and so not counted. Point 5 matches index 40 exactly
    // and needs no mention.
    const std::vector<Case> cases = {
        {"indexed and true colour to true colour",
         mixed,
         4,
         header(frameHeader(4, 2, 0, 2)) + record4(1, 2, 3, 0x40, 0, 0, 0) +
             record4(4, 5, 6, 0x80, 255, 0, 0) + header(frameHeader(4, 1, 1, 2)) +
             record4(7, 8, 0, 0x80, 250, 20, 10) + closing(2),
         {"rewrote 2 frames in format 4",
          "dropped 1 palette: in format 4 the frames carry their colours",
          "wrote 0, 0, 0 as the colour of 1 blanked point, which show no light whatever their "
          "colour, so that no reader shows them lit"}},
        {"indexed and true colour to indexed",
         mixed,
         1,
         palette + header(frameHeader(1, 2, 0, 2)) + record1(1, 2, 0x40, 0) +
             record1(4, 5, 0x80, 1) + defaultPaletteSection() + header(frameHeader(1, 1, 1, 2)) +
             record1(7, 8, 0x80, 1) + closing(2),
         {"rewrote 2 frames in format 1",
          "wrote 1 palette more, so that every frame keeps its colours: the default palette "
          "before frames that had true colours, the file's own again behind them",
          "gave 1 lit point the nearest colour of the default palette, changed by up to 10 in a "
          "channel (the most at point 1 of frame 2)"}},
        {"2-D indexed to 3-D keeps its palette",
         ownColour + header(frameHeader(1, 1)) + record1(5, 5, 0x80, 0) + closing(1),
         0,
         ownColour + header(frameHeader(0, 1)) + record0(5, 5, 0, 0x80, 0) + closing(1),
         {"rewrote 1 frame in format 0"}},
        {"the file's palette again behind a frame that had true colours",
         ownColour + header(frameHeader(0, 1, 0, 3)) + record0(1, 1, 1, 0x80, 0) +
             header(frameHeader(5, 1, 1, 3)) + record5(2, 2, 0x80, 255, 0, 0) +
             header(frameHeader(0, 1, 2, 3)) + record0(3, 3, 3, 0x80, 0) + closing(3),
         0,
         ownColour + header(frameHeader(0, 1, 0, 3)) + record0(1, 1, 1, 0x80, 0) +
             defaultPaletteSection() + header(frameHeader(0, 1, 1, 3)) + record0(2, 2, 0, 0x80, 0) +
             ownColour + header(frameHeader(0, 1, 2, 3)) + record0(3, 3, 3, 0x80, 0) + closing(3),
         {"rewrote 1 frame in format 0",
          "wrote 2 palettes more, so that every frame keeps its colours: the default palette "
          "before frames that had true colours, the file's own again behind them"}},
        // Only lit points count, and black ones stay dark.
        {"lit black and blanked points",
         header(frameHeader(5, 5)) + record5(0, 0, 0x00, 0, 0, 0) + record5(1, 1, 0x40, 0, 0, 0) +
             record5(2, 2, 0x00, 255, 0, 1) + record5(3, 3, 0x40, 100, 100, 100) +
             record5(4, 4, 0x80, 0, 0, 255) + closing(1),
         0,
         header(frameHeader(0, 5)) + record0(0, 0, 0, 0x40, 0) + record0(1, 1, 0, 0x40, 0) +
             record0(2, 2, 0, 0x00, 0) + record0(3, 3, 0, 0x40, 61) + record0(4, 4, 0, 0x80, 40) +
             closing(1),
         {"rewrote 1 frame in format 0",
          "blanked 1 lit point in black (0, 0, 0), which show no light, as no colour of the "
          "default palette would",
          "gave 1 lit point the nearest colour of the default palette, changed by up to 1 in a "
          "channel (the most at point 3 of frame 1)"}},
        {"a large palette dropped is not said to be cut",
         large,
         4,
         header(frameHeader(4, 1)) + record4(0, 0, 0, 0x80, 1, 1, 1) + closing(1),
         {"rewrote 1 frame in format 4",
          "dropped 1 palette: in format 4 the frames carry their colours"}},
        {"a large palette kept is cut",
         large,
         1,
         header(paletteHeader(256)) + std::string(768, '\1') + header(frameHeader(1, 1)) +
             record1(0, 0, 0x80, 0) + closing(1),
         {"kept the first 256 colours of 1 palette of more, which no frame can use",
          "rewrote 1 frame in format 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixOptions options;
        // The rows hold the format as a plain int so that they read easily; the option takes one
        // byte, hence the cast.
        options.format = static_cast<std::uint8_t>(c.format);
        const Rewritten result = rewrite(c.bytes, options);
        EXPECT_EQ(result.bytes, c.want);
        std::vector<std::string> said;
        for (const FixChange& change : result.outcome.changes) {
            said.push_back(describe(change));
        }
        EXPECT_EQ(said, c.said);
        // The second pass takes the same options, for a file in format 4 is finished only when
        // asked for format 4 again. It must find no palette to add, no point to darken and no
        // frame to convert.
        EXPECT_TRUE(rewrite(result.bytes, options).outcome.changes.empty());
    }
}

// More frames than a header can count: every frame is written, and what is
// said is what was written, once.
TEST(StandardForm, MoreFramesThanAHeaderCounts)
{
    // Two more than the 65535 that a 16-bit field can hold, so there are frames on both sides of
    // the limit as well as at it.
    constexpr int frames = 65537;
    std::string bytes;
    for (int i = 0; i < frames; ++i) {
        // Each frame is a header of 32 bytes and one 8-byte record, 40 in all, which lets the
        // checks below find frame n at n * 40. Total frames is 0 throughout, so every header needs
        // its total set.
        bytes += header(frameHeader(0, 1, i, 0)) + record0(i, 0, 0, 0x80, 0);
    }
    const Rewritten result = rewrite(bytes + closing(0));
    EXPECT_TRUE(result.outcome.written);
    EXPECT_EQ(result.outcome.framesWritten, static_cast<std::size_t>(frames));
    // The input had its closing header left out of bytes, so the output is longer by exactly the
    // 32 bytes of one; a frame dropped at the limit would make it shorter.
    ASSERT_EQ(result.bytes.size(), bytes.size() + 32);
    // Reads a 16-bit number with the high byte first, as the format stores them. The casts to
    // unsigned char matter: a plain char of 0xFF may be -1, and its sign would spill over the
    // other byte.
    const auto wordAt = [&](std::size_t at) -> std::size_t {
        return static_cast<std::size_t>(static_cast<unsigned char>(result.bytes[at]) << 8 |
                                        static_cast<unsigned char>(result.bytes[at + 1]));
    };
    // Counted from 0: the first frame, the last whose number still fits below the limit, the one
    // numbered 65535 rightly, and the one beyond it that has to share that number.
    for (const std::size_t frame : {0U, 65534U, 65535U, 65536U}) {
        SCOPED_TRACE("frame " + std::to_string(frame + 1));
        EXPECT_EQ(wordAt(frame * 40 + 26), std::min<std::size_t>(frame, 65535)) << "its number";
        EXPECT_EQ(wordAt(frame * 40 + 28), 65535U) << "total frames";
    }
    EXPECT_EQ(wordAt(bytes.size() + 28), 65535U) << "the closing header's total frames";
    std::vector<std::string> said;
    for (const FixChange& change : result.outcome.changes) {
        said.push_back(describe(change));
    }
    // Just 1 frame is renumbered, as the frame at index 65536 is the only one whose number differs
    // from what is written. The totals are set in 65537 frame headers and the closing one, which
    // makes 65538.
    EXPECT_EQ(said, (std::vector<std::string>{
                        "numbered 1 frame from 0", "set total frames to 65535 in 65538 headers",
                        "the file holds 65537 frames, more than the 65535 a header can count: "
                        "every frame is written, but total frames says 65535 and frames 65536 to "
                        "65537 are all numbered 65535, so the file is not standard and readers "
                        "may stop at frame 65535"}));
    // back() needs a list that isn't empty, so this check ends the test before the next line could
    // read past one.
    ASSERT_FALSE(result.outcome.changes.empty());
    EXPECT_TRUE(isWarning(result.outcome.changes.back()));
}

// Fixes the indices that the conversions above rely on: 0 for red, 40 for blue, 56 for white, and
// 1 for the 250, 20, 10 used in several shows.
TEST(StandardForm, NearestDefaultColour)
{
    EXPECT_EQ(nearestDefaultIndex({255, 0, 0}), 0);
    EXPECT_EQ(nearestDefaultIndex({0, 0, 255}), 40);
    EXPECT_EQ(nearestDefaultIndex({255, 255, 255}), 56);
    EXPECT_EQ(nearestDefaultIndex({250, 20, 10}), 1);
    // This also shows that no two colours of the palette are equal: a pair would give the same
    // answer for both, and one of them would fail.
    for (std::size_t i = 0; i < defaultPalette().size(); ++i) {
        EXPECT_EQ(nearestDefaultIndex(defaultPalette()[i]), i) << "every colour is its own nearest";
    }
}

// A show without a frame gives an empty output, not a lone closing header. The two inputs get
// there differently: one is a valid header that counts nothing, the other does not begin as an
// ILDA file at all.
TEST(StandardForm, NothingIsWrittenForAFileWithoutAFrame)
{
    for (const std::string& bytes : {closing(0), std::string("GIF89a") + std::string(40, '\0')}) {
        const Rewritten result = rewrite(bytes);
        EXPECT_EQ(result.outcome.framesWritten, 0U);
        EXPECT_EQ(result.bytes, "");
    }
}

// The sentences of the changes in the order they are reported, for tests that compare counts and
// wording and not just the kinds.
std::vector<std::string> saidOf(const FixOutcome& outcome)
{
    std::vector<std::string> said;
    for (const FixChange& change : outcome.changes) {
        said.push_back(describe(change));
    }
    return said;
}

// The closing header keeps what the file's has, and what it changes is said.
TEST(StandardForm, TheClosingHeaderKeepsItsNamesAndFormat)
{
    // One true-colour point of 9, 9, 9 that is already standard in format 4. Without other flaws
    // in the frame, what is said in most rows concerns the closing header alone.
    const std::string frame4 = header(frameHeader(4, 1)) + record4(1, 2, 3, 0x80, 9, 9, 9);
    FixOptions portable;
    portable.portable = true;
    struct Case {
        std::string name;
        std::string bytes;
        FixOptions options;
        std::string wantClosing;
        std::vector<std::string> said;
    };
    // Formats 2 and 9 can't stand in a closing header and become 0, while 5 is a frame format and
    // stays. The portable row writes format 0, so the 4 goes as well. Its 246 is 255 - 9: the
    // nearest colour found for 9, 9, 9 has a channel at 255.
    const std::vector<Case> cases = {
        {"names of its own",
         frame4 + closing(1, "the end", "us"),
         {},
         closing(1, "the end", "us"),
         {}},
        {"blank names, though the frame has some",
         frame4 + addedClosing(1),
         {},
         addedClosing(1),
         {}},
        {"a frame format", frame4 + closing(1, "end", "", 5), {}, closing(1, "end", "", 5), {}},
        {"a palette's format",
         frame4 + closing(1, "end", "", 2),
         {},
         closing(1, "end", "", 0),
         {"set the closing header's format to 0 (it was 2)"}},
        {"an unknown format",
         frame4 + closing(1, "end", "", 9),
         {},
         closing(1, "end", "", 0),
         {"set the closing header's format to 0 (it was 9)"}},
        {"added", frame4, {}, addedClosing(1), {"added the closing header"}},
        {"true colour in the portable form",
         frame4 + closing(1, "end", "", 4),
         portable,
         closing(1, "end", "", 0),
         {"rewrote 1 frame in format 0", "set the closing header's format to 0 (it was 4)",
          "gave 1 lit point the nearest colour of the default palette, changed by up to 246 in a "
          "channel (the most at point 1 of frame 1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rewritten result = rewrite(c.bytes, c.options);
        // Guards the subtraction below: with fewer than 32 bytes the unsigned size would wrap to a
        // huge position and substr would throw.
        ASSERT_GE(result.bytes.size(), 32U);
        EXPECT_EQ(result.bytes.substr(result.bytes.size() - 32), c.wantClosing);
        EXPECT_EQ(saidOf(result.outcome), c.said);
        // Repeated with the row's own options, so that the portable row is tried as a portable
        // file again and not as a plain one.
        EXPECT_TRUE(rewrite(result.bytes, c.options).outcome.changes.empty());
    }
}

// A blanked point of true colour is written 0, 0, 0 in every case, so that a
// reader that ignores the status byte shows it dark; lit points keep theirs.
TEST(StandardForm, BlankedPointsOfTrueColourAreDark)
{
    // Points 1 and 3 are blanked, by 0x40 and by 0xC0, which has the last-point bit too; point 2
    // is lit. Point 3 has just 1 in blue, so even the faintest colour counts as one to clear.
    const std::string coloured = header(frameHeader(5, 3)) + record5(1, 1, 0x40, 255, 0, 0) +
                                 record5(2, 2, 0x00, 0, 255, 0) + record5(3, 3, 0xC0, 0, 0, 1) +
                                 closing(1);
    const std::string dark = header(frameHeader(5, 3)) + record5(1, 1, 0x40, 0, 0, 0) +
                             record5(2, 2, 0x00, 0, 255, 0) + record5(3, 3, 0xC0, 0, 0, 0) +
                             closing(1);
    const Rewritten result = rewrite(coloured);
    EXPECT_EQ(result.bytes, dark);
    EXPECT_EQ(saidOf(result.outcome),
              (std::vector<std::string>{"wrote 0, 0, 0 as the colour of 2 blanked points, which "
                                        "show no light whatever their colour, so that no reader "
                                        "shows them lit"}));
    // Darkening must not be reported where there is nothing to darken, or each rewriting of a
    // standard file would claim a change.
    const Rewritten again = rewrite(dark);
    EXPECT_EQ(again.bytes, dark) << "dark blanked points are standard";
    EXPECT_TRUE(again.outcome.changes.empty());
    // To 3-D true colour, and from an indexed frame, too.
    FixOptions to4;
    to4.format = 4;
    // In an indexed frame a blanked point may point at a colour. It gets one of its own only when
    // the frame turns to true colour, and that is where it has to be written dark.
    const std::string indexed = header(frameHeader(0, 2)) + record0(5, 5, 5, 0x40, 12) +
                                record0(6, 6, 6, 0x80, 12) + closing(1);
    for (const std::string& bytes : {coloured, indexed}) {
        const Rewritten converted = rewrite(bytes, to4);
        IldaInput input = ildaFromBytes(converted.bytes);
        // Reads the converted show back through the reader, so the check rests on what a reader
        // sees of each point and not on offsets in the bytes.
        struct Blanked final : IldaSink {
            std::size_t blanked = 0;
            std::size_t coloured = 0;
            void frame(const IldaFrame& frame) override
            {
                for (const IldaPoint& point : frame.points) {
                    blanked += point.lit() ? 0U : 1U;
                    // Counts blanked points that still have a colour. A default Rgb stands for
                    // black here.
                    coloured += !point.lit() && !(point.colour == Rgb{}) ? 1U : 0U;
                }
            }
        } seen;
        readIlda(input, seen);
        // Shows that the blanked points are still there: two in the true-colour show, one in the
        // indexed. Otherwise a count of 0 coloured ones could come from points that were lost or
        // lit.
        EXPECT_EQ(seen.blanked, bytes == coloured ? 2U : 1U);
        EXPECT_EQ(seen.coloured, 0U) << "every blanked point is dark";
    }
}

// What every header must say is mostly guessed from the first and the
// file's size, and the file written once; where the guess is wrong, it is
// written again with what the headers said. Either way the bytes are the
// standard form's.
TEST(StandardForm, AWrongGuessOfTheHeadersIsWrittenAgain)
{
    struct Case {
        std::string file;
        std::string want;
        std::vector<std::string> said;
    };
    const std::string one = record5(1, 1, 0x80, 9, 9, 9);
    const std::string two = record5(2, 2, 0x00, 8, 8, 8) + record5(3, 3, 0x80, 7, 7, 7);
    // Builds a format 5 header with the fields that the rows vary, so that number, total and
    // projector stand side by side in each.
    const auto frame = [](int records, int number, int total, int projector) {
        return header(frameHeader(5, records, number, total, projector));
    };
    // In the first row the size decides: 112 bytes less the closing 32 leaves 80, which is two
    // frames of 40, against the 7 in the headers. In the second the frames take 40, 48 and 40
    // bytes; 128 isn't a multiple of 40, so the size gives no whole count either, and the 3 comes
    // from reading all the frames. Its closing header said 5 too, hence 4 headers.
    const std::vector<Case> cases = {
        // Like the first in size, but the first says 7 frames: the size is right.
        {frame(1, 0, 7, 0) + one + frame(1, 1, 7, 0) + one + closing(2),
         frame(1, 0, 2, 0) + one + frame(1, 1, 2, 0) + one + closing(2),
         {"set total frames to 2 in 2 headers"}},
        // Frames of other sizes: the first header's 5 is wrong.
        {frame(1, 0, 5, 0) + one + frame(2, 1, 5, 0) + two + frame(1, 2, 5, 0) + one + closing(5),
         frame(1, 0, 3, 0) + one + frame(2, 1, 3, 0) + two + frame(1, 2, 3, 0) + one + closing(3),
         {"set total frames to 3 in 4 headers"}},
        // Two projectors: each frame keeps its own.
        {frame(1, 0, 2, 0) + one + frame(1, 1, 2, 3) + one + closing(2),
         frame(1, 0, 2, 0) + one + frame(1, 1, 2, 3) + one + closing(2),
         {}},
    };
    for (const Case& c : cases) {
        const Rewritten result = rewrite(c.file);
        EXPECT_EQ(result.bytes, c.want);
        EXPECT_EQ(saidOf(result.outcome), c.said);
        // The second row is the one with three frames; it is recognised by its bytes, as the rows
        // have no field for the count.
        EXPECT_EQ(result.outcome.framesWritten, c.file == cases[1].file ? 3U : 2U);
    }
}

// A frame written as read is written from its records; reshaped, from its
// points. Both give the same bytes and say the same, in every format, for
// every status byte that needs setting right.
TEST(StandardForm, RecordsAndPointsAreWrittenAlike)
{
    // Reserved bits, an early last-point bit, blanked points in a colour,
    // a lit point beyond the palette, no last-point bit at the end.
    const std::vector<std::string> files = {
        header(frameHeader(0, 4)) + record0(1, 2, 3, 0x3F, 9) + record0(4, 5, 6, 0x80, 70) +
            record0(7, 8, 9, 0x40, 3) + record0(10, 11, 12, 0x00, 5) + closing(1),
        header(frameHeader(1, 3)) + record1(-1, -2, 0xC1, 200) + record1(3, 4, 0x40, 0) +
            record1(5, 6, 0x00, 1),
        header(frameHeader(4, 3)) + record4(1, 2, 3, 0x40, 9, 8, 7) +
            record4(-4, -5, -6, 0x81, 1, 2, 3) + record4(7, 8, 9, 0x00, 0, 0, 0) + closing(1),
        header(frameHeader(5, 3)) + record5(1, 2, 0xC0, 0, 0, 1) + record5(3, 4, 0x40, 0, 0, 0) +
            record5(5, 6, 0x02, 255, 255, 255) + header(frameHeader(5, 1, 1)) +
            record5(0, 0, 0x40, 1, 0, 0) + closing(2),
    };
    FixOptions asPoints;
    // Hands each frame's points back untouched, with no written callback. Setting any reshape is
    // enough to send frames through their points, so this gives the slower path with the same
    // content to compare against.
    asPoints.reshape = [](const IldaFrame& frame) { return ReshapedFrame{frame.points, {}}; };
    for (const std::string& file : files) {
        const Rewritten fromRecords = rewrite(file);
        const Rewritten fromPoints = rewrite(file, asPoints);
        // Makes sure the files do have flaws. Two paths that both copied a clean file would agree
        // without testing the mending.
        EXPECT_FALSE(fromRecords.outcome.changes.empty());
        EXPECT_EQ(fromRecords.bytes, fromPoints.bytes);
        EXPECT_EQ(saidOf(fromRecords.outcome), saidOf(fromPoints.outcome));
        const Rewritten again = rewrite(fromRecords.bytes);
        EXPECT_EQ(again.bytes, fromRecords.bytes) << "the standard form is standard";
        EXPECT_TRUE(again.outcome.changes.empty());
    }
}

// A show of frames of points, in the standard form but where a change says
// otherwise: change(f, records) may set frame f's header or records.
std::string showOf(int frames, int points, int format,
                   const std::function<void(int, std::string&)>& change)
{
    // Builds the shows for the tests of runs. change gets the frame as a string that starts at its
    // header, so offsets count from there; it may also put a whole section in front of the frame.
    std::string show;
    for (int f = 0; f < frames; ++f) {
        // Numbered on past 65535 as some writers do, from 0 again.
        std::string frame = header(frameHeader(format, points, f % 65536, std::min(frames, 65535)));
        for (int i = 0; i < points; ++i) {
            // The last point is tested first, so it is lit even where its index is a multiple of
            // 3: of 1000 points, index 999 gets 0x80 and not 0xC0. Of the others, indices 0, 3, 6
            // and so on are blanked.
            const int status = i + 1 == points ? 0x80 : (i % 3 == 0 ? 0x40 : 0);
            // Multiplies the colours below by 0 for blanked points, since standard true-colour
            // frames have them black. Without this no frame of format 4 or 5 could pass as it
            // stands.
            const int lit = status == 0x40 ? 0 : 1;
            frame += format == 0   ? record0(i, f, -i, status, f % 64)
                     : format == 1 ? record1(i, f, status, f % 64)
                     : format == 4 ? record4(i, f, -i, status, 200 * lit, f % 256 * lit, 9 * lit)
                                   : record5(i, f, status, 200 * lit, f % 256 * lit, 9 * lit);
        }
        change(f, frame);
        show += frame;
    }
    // Capped like the frames' totals, for a header can't say more than 65535.
    return show + closing(std::min(frames, 65535));
}

// Rewrites bytes read from a file of their own, whose runs in the standard
// form may be copied from it by the system.
Rewritten rewriteFromFile(const std::string& bytes, FixOptions options)
{
    // Options come by value, so setting copiesFromIn below leaves the caller's row as it was for
    // its other uses.
    Rewritten result;
    std::FILE* in = openTemporaryFile();
    std::FILE* out = openTemporaryFile();
    EXPECT_NE(in, nullptr);
    EXPECT_NE(out, nullptr);
    // The EXPECTs above record a failure but don't leave the function, so this keeps null streams
    // out of the calls below. The empty result then fails the caller's check that the file was
    // written.
    if (in == nullptr || out == nullptr) {
        return result;
    }
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), in), bytes.size());
    // Bytes still in the stream's buffer are not in the file yet. Copying by the system works on
    // the file itself and would miss them.
    EXPECT_EQ(std::fflush(in), 0);
    std::rewind(in);
    IldaInput input;
    EXPECT_FALSE(startIldaFile(in, input));
    // Allowed here because in is the very file the input was started on, standing at its first
    // byte.
    options.copiesFromIn = true;
    result.outcome = rewriteStandard(input, out, options);
    std::rewind(out);
    for (int c = 0; (c = std::fgetc(out)) != EOF;) {
        result.bytes += static_cast<char>(c);
    }
    // Both streams stay open until the output is read back; in has to last as long as the
    // rewriting that reads and copies from it.
    std::fclose(out);
    std::fclose(in);
    return result;
}

// Runs of frames that stand as they are written are passed over by the
// reading and written as they stand, copied from the file or from memory,
// with the frames around them rewritten: the same bytes, and the same said,
// as where every frame is taken apart into its points.
TEST(StandardForm, RunsThatStandAsWrittenAreWrittenAlike)
{
    // Offsets count from the frame's header of 32 bytes. In a record of format 5 the status is
    // byte 4 and the colour bytes 5 to 7; in format 4 the status is byte 6 and the colour bytes 7
    // to 9; in format 1 the status is byte 4.
    const auto setByte = [](std::string& frame, std::size_t at, int value) {
        frame[at] = static_cast<char>(value);
    };
    struct Case {
        std::string name;
        std::string show;
        FixOptions options;
    };
    FixOptions projector2;
    projector2.projector = 2;
    FixOptions format1;
    format1.format = 1;
    FixOptions portable;
    portable.portable = true;
    FixOptions portable1 = portable;
    portable1.format = 1;
    // Over 8 MiB, so that the runs are found in more than one window, each
    // cut in pieces.
    const auto large = [&](const std::function<void(int, std::string&)>& change) {
        // Each frame is 32 + 1000 * 8 = 8032 bytes, so 1100 of them make 8,835,200, a little over
        // the 8,388,608 of 8 MiB. Fewer frames or points would take the show below that size.
        return showOf(1100, 1000, 5, change);
    };
    const std::vector<Case> cases = {
        {"standard", large([](int, std::string&) {}), {}},
        {"frames to mend here and there",
         large([&](int f, std::string& frame) {
             // Each branch breaks one thing that lets a frame stand as written, with untouched
             // frames on both sides of most, so that a run has to end and start again at the right
             // byte. Frames 700 to 705 do so next to one another.
             if (f == 3) {
                 setByte(frame, 5, 1); // a reserved header byte
             } else if (f == 500) {
                 // Sets the low byte alone: 500 is 0x01F4, which becomes 0x0107, or 263.
                 setByte(frame, 27, 7); // its number
             } else if (f >= 600 && f < 610) {
                 // Ten frames in a row with a wrong total: 1100 is 0x044C and becomes 0x0401, or
                 // 1025.
                 setByte(frame, 29, 1); // total frames
             } else if (f == 700) {
                 // Point 3 is blanked, as 3 is a multiple of 3, and this is the first of its three
                 // colour bytes. Frames 704 and 705 do the same for the second and third bytes, so
                 // a check that skips one of them is caught.
                 setByte(frame, 32 + 8 * 3 + 5, 1); // a blanked point with a colour
             } else if (f == 701) {
                 setByte(frame, 32 + 8 * 1 + 4, 0x20); // a reserved status bit
             } else if (f == 702) {
                 setByte(frame, 32 + 8 * 999 + 4, 0); // no last-point bit
             } else if (f == 703) {
                 // Point 4 is lit and far from the end, so 0x80 here is nothing but a last-point
                 // bit in the wrong place.
                 setByte(frame, 32 + 8 * 4 + 4, 0x80); // an early last-point bit
             } else if (f == 704) {
                 setByte(frame, 32 + 8 * 6 + 6, 1); // a blanked point with another colour
             } else if (f == 705) {
                 setByte(frame, 32 + 8 * 9 + 7, 1); // and the third
             } else if (f == 800) {
                 // A palette between two frames: the frame itself is standard, but the frames
                 // before and after it no longer follow one another directly.
                 frame = header(paletteHeader(2)) + byteString({1, 2, 3, 4, 5, 6}) + frame;
             }
         }),
         {}},
        {"three-D frames to mend here and there",
         showOf(900, 1000, 4,
                [&](int f, std::string& frame) {
                    // The same flaws in records of 10 bytes, where status and colours stand two
                    // bytes later than in format 5 because of Z. Frames 10 to 16 follow one
                    // another, which leaves no standard frame between them.
                    if (f == 10) {
                        setByte(frame, 32 + 10 * 3 + 7, 1); // a blanked point with a colour
                    } else if (f == 11) {
                        setByte(frame, 32 + 10 * 6 + 8, 1);
                    } else if (f == 12) {
                        setByte(frame, 32 + 10 * 9 + 9, 1);
                    } else if (f == 13) {
                        setByte(frame, 32 + 10 * 1 + 6, 0x01); // a reserved status bit
                    } else if (f == 14) {
                        setByte(frame, 4, 1); // a reserved header byte
                    } else if (f == 15) {
                        setByte(frame, 32 + 10 * 999 + 6, 0); // no last-point bit
                    } else if (f == 16) {
                        setByte(frame, 32 + 10 * 2 + 6, 0x80); // an early last-point bit
                    } else if (f == 400) {
                        frame = header(paletteHeader(2)) + byteString({1, 2, 3, 4, 5, 6}) + frame;
                    }
                }),
         {}},
        {"two-D indexed",
         showOf(300, 2000, 1,
                [&](int f, std::string& frame) {
                    if (f == 100) {
                        setByte(frame, 32 + 6 * 4 + 4, 0x10);
                    } else if (f == 101) {
                        setByte(frame, 32 + 6 * 2 + 4, 0x80);
                    }
                }),
         {}},
        {"three-D frames asked for format 1", showOf(900, 1000, 4, [](int, std::string&) {}),
         format1},
        {"three-D frames in the portable form", showOf(900, 1000, 4, [](int, std::string&) {}),
         portable},
        {"frames of true colour in the portable form", large([](int, std::string&) {}), portable},
        {"flat frames in the portable form of format 1", large([](int, std::string&) {}),
         portable1},
        {"the last frame for another projector: written again",
         large([&](int f, std::string& frame) {
             // The other 1099 frames name projector 0, so it is only at the very last that the
             // show turns out to mix projectors and its frames have to keep their own.
             if (f == 1099) {
                 setByte(frame, 30, 1);
             }
         }),
         {}},
        {"every frame for another projector", large([](int, std::string&) {}), projector2},
        {"indexed",
         showOf(300, 2000, 0,
                [&](int f, std::string& frame) {
                    if (f == 150) {
                        setByte(frame, 32 + 10 * 7 + 6, 0x41);
                    }
                }),
         {}},
        {"more frames than a header counts",
         showOf(70000, 1, 5,
                [&](int f, std::string& frame) {
                    // Beyond the 65535 that can be counted: this frame comes with the number 66000
                    // - 65536 = 464 and, like its neighbours there, has to be written as 65535,
                    // with its reserved byte cleared as well.
                    if (f == 66000) {
                        setByte(frame, 31, 1);
                    }
                }),
         {}},
    };
    FixOptions asPoints;
    asPoints.reshape = [](const IldaFrame& frame) { return ReshapedFrame{frame.points, {}}; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes over the row's options one by one, since the reshape has to stay. An option that a
        // new row uses must be copied here too, or the two sides would be rewritten differently.
        FixOptions points = asPoints;
        points.projector = c.options.projector;
        points.format = c.options.format;
        points.portable = c.options.portable;
        const Rewritten fromPoints = rewrite(c.show, points);
        ASSERT_TRUE(fromPoints.outcome.written);
        const Rewritten fromMemory = rewrite(c.show, c.options);
        // Compared with == inside EXPECT_TRUE, so that a failure doesn't print two strings of
        // several megabytes.
        EXPECT_TRUE(fromMemory.bytes == fromPoints.bytes);
        EXPECT_EQ(saidOf(fromMemory.outcome), saidOf(fromPoints.outcome));
        EXPECT_EQ(fromMemory.outcome.framesWritten, fromPoints.outcome.framesWritten);
        const Rewritten fromFile = rewriteFromFile(c.show, c.options);
        EXPECT_TRUE(fromFile.outcome.written);
        // Copying from the file checks whether it was shortened meanwhile; a file left alone must
        // not raise that error.
        EXPECT_FALSE(fromFile.outcome.reading.error);
        EXPECT_TRUE(fromFile.bytes == fromPoints.bytes);
        EXPECT_EQ(saidOf(fromFile.outcome), saidOf(fromPoints.outcome));
    }
}

// The portable form: format 0 (or 1, asked for, where every Z is 0), the
// colours of the default palette, no palette section, a closing header.
TEST(StandardForm, ThePortableForm)
{
    // 0, 0, 250 is close to the default palette's blue at index 40 but not equal to it, and 255,
    // 0, 0 is exactly its index 0. So one show brings out both the sentence on the same colour and
    // the one on the nearest.
    const std::string ownPalette = header(paletteHeader(2)) + byteString({0, 0, 250, 255, 0, 0});
    const std::string indexed = ownPalette + header(frameHeader(0, 2, 0, 2)) +
                                record0(1, 2, 3, 0x00, 0) + record0(4, 5, 6, 0x80, 1) +
                                header(frameHeader(5, 1, 1, 2)) + record5(7, 8, 0x80, 250, 20, 10) +
                                closing(2);
    // Both points have a Z of 0, which is what allows format 1. The first is blanked, so its move
    // from 1, 2, 3 to index 40 is not reported.
    const std::string flat = header(frameHeader(4, 2)) + record4(1, 2, 0, 0x40, 1, 2, 3) +
                             record4(3, 4, 0, 0x80, 255, 255, 255) + closing(1);
    const std::string portableFile = header(frameHeader(0, 2)) + record0(1, 2, 3, 0x40, 5) +
                                     record0(4, 5, 6, 0x80, 63) + closing(1);
    // An empty format leaves the choice to the portable form, which then writes format 0; a value
    // asks for that format.
    const auto options = [](std::optional<std::uint8_t> format) {
        FixOptions o;
        o.portable = true;
        o.format = format;
        return o;
    };
    struct Case {
        std::string name;
        std::string bytes;
        FixOptions options;
        std::string want;
        std::vector<std::string> said;
    };
    // In the first row two lit points change colour: 0, 0, 250 to blue by 5, and 250, 20, 10 to
    // index 1 by 10. The larger is the one named, at point 1 of frame 2. Where format 1 is asked
    // for the same show, the Z values 3 and 6 in frame 1 are the 2 points that prevent it, and
    // both frames come out in format 0.
    const std::vector<Case> cases = {
        {"a palette of its own and true colour",
         indexed,
         options(std::nullopt),
         header(frameHeader(0, 2, 0, 2)) + record0(1, 2, 3, 0x00, 40) + record0(4, 5, 6, 0x80, 0) +
             header(frameHeader(0, 1, 1, 2)) + record0(7, 8, 0, 0x80, 1) + closing(2),
         {"rewrote 1 frame in format 0",
          "dropped 1 palette, which the simplest readers refuse: every frame takes the colours of "
          "the default palette",
          "gave 1 lit point the index of the same colour in the default palette",
          "gave 2 lit points the nearest colour of the default palette, changed by up to 10 in a "
          "channel (the most at point 1 of frame 2)"}},
        {"format 1 where every Z is 0",
         flat,
         options(1),
         header(frameHeader(1, 2)) + record1(1, 2, 0x40, 40) + record1(3, 4, 0x80, 56) +
             closing(1, "frame", "tests", 0),
         {"rewrote 1 frame in format 1"}},
        {"format 0 where a Z is not 0",
         indexed,
         options(1),
         header(frameHeader(0, 2, 0, 2)) + record0(1, 2, 3, 0x00, 40) + record0(4, 5, 6, 0x80, 0) +
             header(frameHeader(0, 1, 1, 2)) + record0(7, 8, 0, 0x80, 1) + closing(2),
         {"rewrote 1 frame in format 0",
          "wrote format 0, not 1: 2 points with a Z other than 0, which format 1 would drop",
          "dropped 1 palette, which the simplest readers refuse: every frame takes the colours of "
          "the default palette",
          "gave 1 lit point the index of the same colour in the default palette",
          "gave 2 lit points the nearest colour of the default palette, changed by up to 10 in a "
          "channel (the most at point 1 of frame 2)"}},
        {"an index beyond the default palette, drawn white",
         header(frameHeader(0, 1)) + record0(0, 0, 0, 0x80, 70) + closing(1),
         options(std::nullopt),
         header(frameHeader(0, 1)) + record0(0, 0, 0, 0x80, 56) + closing(1),
         {"gave 1 lit point the index of the same colour in the default palette"}},
        {"the standard form of the default palette is portable already",
         portableFile,
         options(std::nullopt),
         portableFile,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rewritten result = rewrite(c.bytes, c.options);
        EXPECT_EQ(result.bytes, c.want);
        EXPECT_EQ(saidOf(result.outcome), c.said);
        // Nothing is left to change; format 1 is still not to be had.
        const Rewritten again = rewrite(result.bytes, c.options);
        EXPECT_EQ(again.bytes, result.bytes);
        // This row asks for format 1 on each pass and its Z values are still there, so the refusal
        // is said again while the bytes stay the same. It is picked by name, and its sentence by
        // its place in the list, so both must keep in step with the row.
        const bool refused = c.name == "format 0 where a Z is not 0";
        EXPECT_EQ(saidOf(again.outcome),
                  refused ? std::vector<std::string>{c.said[1]} : std::vector<std::string>{});
    }
    // The options are checked by themselves, with no file: the portable form has indexed colours
    // alone, so a true-colour format is refused by a sentence, and no problem gives an empty
    // optional.
    EXPECT_EQ(fixOptionsProblem(options(4)), "--portable writes format 0 or 1, not 4");
    EXPECT_EQ(fixOptionsProblem(options(1)), std::nullopt);
}

// A show of frames of different lengths, with a palette now and then, so
// that the order of every section counts.
std::string showOfFrames(int frames)
{
    // The first x of frame f is f * 100, which lets a test tell from its points which frame it
    // has. Frames have 1 to 7 points, so none is empty and a swapped pair would shift the bytes.
    std::string bytes;
    for (int f = 0; f < frames; ++f) {
        // Before frames 2, 7, 12 and so on. The colours depend on f, so a palette written in front
        // of the wrong frame shows in the output.
        if (f % 5 == 2) {
            bytes += header(paletteHeader(2)) + byteString({f, 0, 0, 0, f, 0});
        }
        const int points = 1 + f % 7;
        bytes += header(frameHeader(0, points, f, frames));
        for (int p = 0; p < points; ++p) {
            bytes += record0(f * 100 + p, -p, 0, p + 1 == points ? 0x80 : 0, f % 3);
        }
    }
    return bytes + closing(frames);
}

// Each frame reshaped into one of its own: its points reversed and each
// twice. The frames' first x, as they are said written, go to order.
FixOptions reversedTwice(std::size_t jobs, std::vector<int>& order)
{
    // order is held by reference in the callbacks, so it has to outlive the rewriting that runs
    // with these options.
    FixOptions options;
    options.jobs = jobs;
    options.reshape = [&order](const IldaFrame& frame) {
        ReshapedFrame reshaped;
        // Reversed and doubled, so the output can't be mistaken for the input: points a, b come
        // out as b, b, a, a.
        for (auto point = frame.points.rbegin(); point != frame.points.rend(); ++point) {
            reshaped.points.push_back(*point);
            reshaped.points.push_back(*point);
        }
        // Taken now and copied into the callback, which runs later, when the frame given here may
        // be gone. front() needs a point, and showOfFrames gives each frame at least one.
        const int first = frame.points.front().x;
        // Runs when the frame is said written, not when it is reshaped. It appends with no lock,
        // so it relies on these calls coming one at a time, whichever threads do the reshaping.
        reshaped.written = [&order, first] { order.push_back(first); };
        // As the optimiser's maths may leave it.
        errno = ERANGE;
        return reshaped;
    };
    return options;
}

TEST(StandardForm, FramesReshapedOnManyThreadsAreWrittenInTheirOrder)
{
    // Rewritten with one job first, which gives the bytes and the order that the runs with more
    // jobs have to match.
    const std::string show = showOfFrames(40);
    std::vector<int> oneJobOrder;
    const Rewritten one = rewrite(show, reversedTwice(1, oneJobOrder));
    ASSERT_TRUE(one.outcome.written);
    EXPECT_EQ(one.outcome.framesWritten, 40U);
    std::vector<int> firsts;
    for (int f = 0; f < 40; ++f) {
        firsts.push_back(f * 100);
    }
    EXPECT_EQ(oneJobOrder, firsts);
    // Starts at 2 because the first frame waits for the second below: a single job would wait
    // forever.
    for (const std::size_t jobs : {2U, 4U, 16U}) {
        SCOPED_TRACE(std::to_string(jobs) + " jobs");
        std::vector<int> order;
        FixOptions options = reversedTwice(jobs, order);
        // The first frame is done only once the second is: the second is
        // ready first, and still written second.
        std::promise<void> secondDone;
        std::shared_future<void> second = secondDone.get_future().share();
        // A copy of the original function, since options.reshape is about to be replaced by a
        // lambda that calls it; calling it through options would make the lambda call itself.
        const auto reshape = options.reshape;
        options.reshape = [&, reshape](const IldaFrame& frame) {
            if (frame.number == 0) {
                second.wait();
            }
            ReshapedFrame reshaped = reshape(frame);
            // set_value may be called once for a promise and throws the second time, so this also
            // relies on frame 1 being reshaped just once.
            if (frame.number == 1) {
                secondDone.set_value();
            }
            return reshaped;
        };
        const Rewritten many = rewrite(show, options);
        EXPECT_TRUE(many.outcome.written);
        EXPECT_TRUE(many.bytes == one.bytes) << "byte for byte as one job writes it";
        EXPECT_EQ(order, firsts);
        EXPECT_EQ(kinds(many.outcome), kinds(one.outcome));
    }
}

// An exception thrown by a reshape, perhaps on another thread, has to reach the caller of
// rewriteStandard as the same type, with neither a hang nor a frame out of turn.
TEST(StandardForm, AnExceptionOfAReshapeEndsTheRewriting)
{
    for (const std::size_t jobs : {1U, 4U}) {
        SCOPED_TRACE(std::to_string(jobs) + " jobs");
        std::vector<int> order;
        FixOptions options = reversedTwice(jobs, order);
        const auto reshape = options.reshape;
        // Throws at the fourth frame, so there are frames before it that must still be written
        // and, with 4 jobs, others that may be under way at the same time.
        options.reshape = [reshape](const IldaFrame& frame) {
            if (frame.number == 3) {
                throw std::bad_alloc();
            }
            return reshape(frame);
        };
        std::FILE* out = openTemporaryFile();
        ASSERT_NE(out, nullptr);
        const std::string show = showOfFrames(30);
        IldaInput input = ildaFromBytes(show);
        EXPECT_THROW(rewriteStandard(input, out, options), std::bad_alloc);
        // The output stream stays the caller's to close, also when the rewriting ends by an
        // exception.
        std::fclose(out);
        EXPECT_EQ(order, (std::vector<int>{0, 100, 200})) << "the frames before it are written";
    }
}

// /dev/full takes an open but answers each write with ENOSPC, which gives a failure that can be
// repeated. Where the device is missing the test is skipped.
TEST(StandardForm, TheFirstWriteThatFailsEndsTheWritingWithItsReason)
{
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) {
        GTEST_SKIP() << "no /dev/full";
    }
    std::fclose(full);
    for (const std::size_t jobs : {1U, 4U}) {
        SCOPED_TRACE(std::to_string(jobs) + " jobs");
        std::FILE* out = std::fopen("/dev/full", "wb");
        ASSERT_NE(out, nullptr);
        // Unbuffered, so that the first section's write is the one that fails.
        std::setvbuf(out, nullptr, _IONBF, 0);
        std::vector<int> order;
        // Counted on whichever threads run the reshapes, hence the atomic. The limit checked at
        // the end is 2 * jobs + 1: 3 frames with one job and 9 with four, out of 100.
        std::atomic<int> reshaped{0};
        FixOptions options = reversedTwice(jobs, order);
        const auto reshape = options.reshape;
        options.reshape = [&reshaped, reshape](const IldaFrame& frame) {
            ++reshaped;
            return reshape(frame);
        };
        const std::string show = showOfFrames(100);
        IldaInput input = ildaFromBytes(show);
        const FixOutcome outcome = rewriteStandard(input, out, options);
        std::fclose(out);
        // The input was sound, so the failure has to be told by written and writeError and not as
        // an error of the reading.
        EXPECT_FALSE(outcome.reading.error);
        EXPECT_FALSE(outcome.written);
        // Each reshape sets errno to ERANGE, so the reason is right only if it was taken from the
        // failed write before other work could change errno.
        EXPECT_EQ(outcome.writeError, ENOSPC) << "not the errno the reshapes left";
        EXPECT_TRUE(outcome.changes.empty());
        EXPECT_TRUE(order.empty()) << "no frame is said written";
        // Frames read once the write failed are not reshaped.
        EXPECT_LE(reshaped.load(), static_cast<int>(2 * jobs + 1));
    }
}

} // namespace

#if !defined(_WIN32)
// A file cut short while it is rewritten (here by the reshaping of its
// tenth frame) ends the rewriting with the error that says so, from the
// file or from a copy of it alike: nothing is said written.
TEST(StandardForm, AFileCutWhileItIsRewrittenIsAnError)
{
    // 3000 frames, far more than are read by the tenth reshape, so the cut to 1000 bytes falls
    // well before the end.
    const std::string show = showOfFrames(3000);
    std::FILE* in = openTemporaryFile();
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(std::fwrite(show.data(), 1, show.size(), in), show.size());
    ASSERT_EQ(std::fflush(in), 0);
    std::rewind(in);
    FixOptions options;
    std::size_t reshaped = 0;
    // The reshape serves as a hook that runs in the middle of the rewriting. The counter is a
    // plain number, so it holds only while reshapes don't run side by side.
    options.reshape = [&](const IldaFrame& frame) {
        if (++reshaped == 10) {
            EXPECT_EQ(ftruncate(fileno(in), 1000), 0);
        }
        return ReshapedFrame{frame.points, {}};
    };
    std::FILE* out = openTemporaryFile();
    ASSERT_NE(out, nullptr);
    IldaInput input;
    ASSERT_FALSE(startIldaFile(in, input));
    const FixOutcome outcome = rewriteStandard(input, out, options);
    ASSERT_TRUE(outcome.reading.error);
    EXPECT_EQ(outcome.reading.error->kind, IldaFindingKind::shortened);
    EXPECT_FALSE(outcome.written);
    // Shows that the rewriting stopped early and did not go through all the frames first.
    EXPECT_LT(reshaped, 3000U);
    std::fclose(out);
    std::fclose(in);
}
#endif

#if defined(__GLIBC__)
// A file cut after its runs were found, as they are copied from it (here its
// last byte, as the first bytes are written), ends the rewriting with the
// error that says so, however little of it the reading saw go.
TEST(StandardForm, AFileCutWhileItsRunsAreCopiedIsAnError)
{
    // A standard show with no flaw and no reshape, so that its frames can be copied as runs. It
    // has 100 * 8032 + 32 = 803,232 bytes.
    const std::string show = showOf(100, 1000, 5, [](int, std::string&) {});
    std::FILE* in = openTemporaryFile();
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(std::fwrite(show.data(), 1, show.size(), in), show.size());
    ASSERT_EQ(std::fflush(in), 0);
    std::rewind(in);
    // The state of the output stream below. The function for fopencookie can't capture, so the
    // descriptor to cut, the length to cut it to and the bytes counted reach it through the
    // cookie.
    struct Cutting {
        int in = -1;
        off_t to = 0;
        std::size_t written = 0;
    } cutting{fileno(in), static_cast<off_t>(show.size() - 1)};
    // Functions left null take glibc's defaults; this stream only needs to be written.
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* /*bytes*/, std::size_t size) -> ssize_t {
        auto* c = static_cast<Cutting*>(cookie);
        // Cuts on the first write alone, which is after the runs were found and before they are
        // all copied. Just the last byte goes, inside the closing header, so the records of the
        // frames are still complete.
        if (c->written == 0) {
            EXPECT_EQ(ftruncate(c->in, c->to), 0);
        }
        c->written += size;
        // Reports all bytes as taken, so the output never fails and the only cause left for an
        // error is the shortened input.
        return static_cast<ssize_t>(size);
    };
    std::FILE* out = fopencookie(&cutting, "w", io);
    ASSERT_NE(out, nullptr);
    IldaInput input;
    ASSERT_FALSE(startIldaFile(in, input));
    FixOptions options;
    options.copiesFromIn = true;
    const FixOutcome outcome = rewriteStandard(input, out, options);
    ASSERT_TRUE(outcome.reading.error);
    EXPECT_EQ(outcome.reading.error->kind, IldaFindingKind::shortened);
    // The error names the length the file had when the reading began, not the 803,231 bytes left
    // after the cut.
    EXPECT_EQ(outcome.reading.error->bytes, show.size());
    EXPECT_FALSE(outcome.written);
    // Without a write the file would not have been cut, and the checks above would have nothing to
    // prove.
    EXPECT_GT(cutting.written, 0U);
    // Closing may still flush bytes through the cookie, so cutting has to be alive here.
    std::fclose(out);
    std::fclose(in);
}
#endif
